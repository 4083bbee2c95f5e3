#pragma once
// Regular expressions for tests. std::regex costs seconds of compile time in
// every unit that instantiates it, so tests reach it through this class, which
// instantiates it once (Regex.cpp).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qz::testing {

struct RegexMatch {
    std::vector<std::string> Groups;  // [0] the whole match, then each group ("" when unmatched)
    size_t Position = 0;              // where the whole match starts in the text

    const std::string& operator[](size_t i) const { return Groups.at(i); }
    size_t Length() const { return Groups.at(0).size(); }
};

// An ECMAScript regular expression, as std::regex reads it.
class Regex {
public:
    explicit Regex(const std::string& pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // Whether the whole of `text` matches.
    bool Matches(const std::string& text) const;
    // The whole of `text` as a match, if it matches.
    std::optional<RegexMatch> Match(const std::string& text) const;
    // The first match in `text`, if any.
    std::optional<RegexMatch> Search(const std::string& text) const;
    // Every match in `text`, in order.
    std::vector<RegexMatch> FindAll(const std::string& text) const;
    // `text` with every match replaced by `with` ($1 and the like name groups).
    std::string ReplaceAll(const std::string& text, const std::string& with) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace qz::testing
