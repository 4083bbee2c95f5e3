#include "testing/Regex.h"

#include <regex>

namespace qz::testing {

struct Regex::Compiled {
    std::regex expression;
};

namespace {

RegexMatch ToMatch(const std::smatch& m) {
    RegexMatch match;
    match.Position = static_cast<size_t>(m.position(0));
    for (const auto& group : m) match.Groups.push_back(group.str());
    return match;
}

}  // namespace

Regex::Regex(const std::string& pattern) : compiled_(std::make_unique<Compiled>(Compiled{std::regex(pattern)})) {}

Regex::~Regex() = default;

bool Regex::Matches(const std::string& text) const { return std::regex_match(text, compiled_->expression); }

std::optional<RegexMatch> Regex::Match(const std::string& text) const {
    std::smatch m;
    if (!std::regex_match(text, m, compiled_->expression)) return std::nullopt;
    return ToMatch(m);
}

std::optional<RegexMatch> Regex::Search(const std::string& text) const {
    std::smatch m;
    if (!std::regex_search(text, m, compiled_->expression)) return std::nullopt;
    return ToMatch(m);
}

std::vector<RegexMatch> Regex::FindAll(const std::string& text) const {
    std::vector<RegexMatch> matches;
    for (std::sregex_iterator it(text.begin(), text.end(), compiled_->expression), end; it != end; ++it) {
        matches.push_back(ToMatch(*it));
    }
    return matches;
}

std::string Regex::ReplaceAll(const std::string& text, const std::string& with) const {
    return std::regex_replace(text, compiled_->expression, with);
}

}  // namespace qz::testing
