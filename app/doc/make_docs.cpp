// Writes the documents made from pelvrml's option table, at build time:
//   make_docs manual TEMPLATE OUT   the manual page: TEMPLATE with its options line replaced
//   make_docs completion OUT        the bash completion script
//   make_docs readme                the README's option list, on standard output
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "option_docs.h"

namespace {

constexpr const char* kOptionsLine = ".\\\" OPTIONS:";

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "make_docs: cannot write %s\n", path.c_str());
  return false;
}

int manual(const std::string& template_path, const std::string& out) {
  std::ifstream in(template_path, std::ios::binary);
  std::ostringstream page;
  bool replaced = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(kOptionsLine)) {
      page << manual_options();
      replaced = true;
    } else {
      page << line << "\n";
    }
  }
  if (!replaced) {
    std::fprintf(stderr, "make_docs: %s has no line starting with %s\n", template_path.c_str(),
                 kOptionsLine);
    return 1;
  }
  return write_file(out, page.str()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "manual" && argc == 4) return manual(argv[2], argv[3]);
  if (what == "completion" && argc == 3) return write_file(argv[2], completion_script()) ? 0 : 1;
  if (what == "readme" && argc == 2) {
    std::fputs(readme_options().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::fputs("usage: make_docs manual TEMPLATE OUT | completion OUT | readme\n", stderr);
  return 2;
}
