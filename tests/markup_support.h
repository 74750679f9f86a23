// Reading elements back out of HTML or SVG markup, as a page's bytes or as
// a browser serialises its DOM: enough for the tests to find the charts'
// shapes and their attributes, not a general parser.
#pragma once

#include <cstddef>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace test {

struct Element {
  std::map<std::string, std::string> attributes;  // values as written (references not decoded)
  std::size_t at = 0;                             // offset of its '<'
  std::string Attribute(const std::string& name) const {
    auto found = attributes.find(name);
    return found == attributes.end() ? std::string() : found->second;
  }
  double Number(const std::string& name) const { return std::stod(Attribute(name)); }
  // Whether class="..." holds every word of classes.
  bool HasClasses(const std::string& classes) const {
    const std::string have = " " + Attribute("class") + " ";
    std::size_t start = 0;
    while (start < classes.size()) {
      std::size_t end = classes.find(' ', start);
      if (end == std::string::npos) end = classes.size();
      if (have.find(" " + classes.substr(start, end - start) + " ") == std::string::npos) return false;
      start = end + 1;
    }
    return true;
  }
};

// Every start tag <tag ...> in markup from offset from up to offset to,
// with its double-quoted attributes.
inline std::vector<Element> Elements(const std::string& markup, const std::string& tag, std::size_t from = 0,
                                     std::size_t to = std::string::npos) {
  std::vector<Element> found;
  const std::regex attribute(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)="([^"]*)")re");
  const std::string open = "<" + tag;
  for (std::size_t at = markup.find(open, from); at != std::string::npos && at < to; at = markup.find(open, at + 1)) {
    const char next = at + open.size() < markup.size() ? markup[at + open.size()] : '\0';
    if (next != ' ' && next != '>' && next != '/' && next != '\n') continue;
    const std::size_t end = markup.find('>', at);
    if (end == std::string::npos) break;
    Element element;
    element.at = at;
    const std::string inside = markup.substr(at + open.size(), end - at - open.size());
    for (std::sregex_iterator it(inside.begin(), inside.end(), attribute), done; it != done; ++it)
      element.attributes[(*it)[1]] = (*it)[2];
    found.push_back(std::move(element));
  }
  return found;
}

// The elements of elements whose class attribute holds every word of classes.
inline std::vector<Element> WithClasses(const std::vector<Element>& elements, const std::string& classes) {
  std::vector<Element> kept;
  for (const Element& e : elements)
    if (e.HasClasses(classes)) kept.push_back(e);
  return kept;
}

// How many times needle occurs in haystack.
inline std::size_t Occurrences(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size())) ++n;
  return n;
}

}  // namespace test
