// The option table (option_table.h) laid out for the manual page, the README and bash: the
// build writes the manual page and the completion script with these (app/doc), a test checks
// that the README holds readme_options().
#pragma once

#include <string>

// The manual page's OPTIONS section in roff: ".SH OPTIONS", then per option its rows, each
// with the commands it is for.
std::string manual_options();

// The README's option list in Markdown: a line per row, "- `--name VALUE` (commands): ...".
std::string readme_options();

// The bash completion script: the commands, the options of each, the values of a choice
// (--view), folders for a folder, world files (and folders) by their endings for a world's
// argument, pictures for render's.
std::string completion_script();
