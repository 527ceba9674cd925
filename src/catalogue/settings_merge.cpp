// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/settings_merge.h"

#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

struct Line {
    std::string text;    // as in the file, without the newline
    std::string section; // the section it stands in
    std::string key;     // "" for headers, comments and blank lines
    std::string value;
};

std::vector<Line> parse(const std::string& text)
{
    std::vector<Line> out;
    std::istringstream in(text);
    std::string section, raw;
    while (std::getline(in, raw)) {
        Line l{raw, section, {}, {}};
        const std::string t = trim(raw);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            l.section = section;
        } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
            const size_t eq = t.find('=');
            if (eq != std::string::npos && eq > 0) {
                l.key = trim(t.substr(0, eq));
                l.value = trim(t.substr(eq + 1));
            }
        }
        out.push_back(std::move(l));
    }
    return out;
}

using Key = std::pair<std::string, std::string>;

std::map<Key, std::string> valuesOf(const std::vector<Line>& lines)
{
    std::map<Key, std::string> out;
    for (const Line& l : lines)
        if (!l.key.empty()) out.emplace(Key{l.section, l.key}, l.value);
    return out;
}

bool isHeader(const Line& l)
{
    const std::string t = trim(l.text);
    return l.key.empty() && t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

} // namespace

std::string mergeSettingsText(const std::string& user, const std::string* base, const std::string& installed,
                              SettingsMergeCounts& counts)
{
    std::vector<Line> u = parse(user);
    const std::vector<Line> i = parse(installed);
    const auto mine = valuesOf(u);
    const std::optional<std::map<Key, std::string>> was =
        base ? std::optional<std::map<Key, std::string>>(valuesOf(parse(*base))) : std::nullopt;
    const auto shipped = valuesOf(i);
    SettingsMergeCounts k;

    // Values the user never changed take the installed one.
    for (Line& l : u) {
        if (l.key.empty()) continue;
        const Key key{l.section, l.key};
        const auto now = shipped.find(key);
        if (now == shipped.end() || now->second == l.value) continue;
        bool unchanged;
        if (was) {
            const auto b = was->find(key);
            unchanged = b != was->end() && b->second == l.value;
        } else {
            unchanged = l.value.empty();
        }
        if (!unchanged) continue;
        l.text = l.key + "=" + now->second;
        l.value = now->second;
        ++k.updated;
    }
    // New keys, at the end of their section (made when the user has none).
    for (const Line& l : i) {
        if (l.key.empty() || mine.count({l.section, l.key})) continue;
        if (was && was->count({l.section, l.key})) continue; // the user removed it
        size_t at = u.size();
        bool haveSection = l.section.empty();
        for (size_t n = 0; n < u.size(); ++n) {
            if (isHeader(u[n]) && u[n].section == l.section) {
                haveSection = true;
                at = n + 1;
                while (at < u.size() && !isHeader(u[at]))
                    ++at;
                while (at > n + 1 && trim(u[at - 1].text).empty())
                    --at;
                break;
            }
        }
        if (!haveSection) {
            u.push_back({"", l.section, {}, {}});
            u.push_back({"[" + l.section + "]", l.section, {}, {}});
            at = u.size();
        }
        u.insert(u.begin() + std::ptrdiff_t(at), Line{l.key + "=" + l.value, l.section, l.key, l.value});
        ++k.added;
    }
    std::string out;
    for (const Line& l : u)
        out += l.text + "\n";
    counts = k;
    return out;
}
