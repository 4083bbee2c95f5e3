// Settings of jemalloc for the programs that merge (qz_merge_allocator links
// this file into them only). A merge fills and frees hundreds of megabytes
// in small objects, a source's worth at a time beside the copies kept for
// the save. Huge pages made it a few per cent faster, but a huge page stays
// resident while any object in its 2 MB lives: eight copies of a large
// manual peaked 12 per cent higher with them. No huge pages are asked for,
// whatever the system would grant, so that a merge's memory is what it holds.
extern "C" {
// jemalloc reads its settings from this symbol when the program defines it.
// NOLINTNEXTLINE(readability-identifier-naming)
extern const char* const malloc_conf;
const char* const malloc_conf = "thp:never,metadata_thp:disabled";
}
