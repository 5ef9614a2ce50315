// Every kind of error that stops a load, each with a small fixture (or text where the fault
// is a byte that a text fixture cannot hold): where the parser stopped, on which token, why.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_util.h"

namespace {

using namespace vrml97_test;
using vrml97::LoadStatus;
using vrml97::SceneGraph;

// One row of the table. The test reads either `fixture` or `text`, never both: a non-empty
// `fixture` wins and `text` is then ignored. A row with both empty is therefore a world of zero
// bytes, which the "empty file" case relies on.
struct ErrorCase {
  std::string fixture;  // file under fixtures/vrml97/errors, or empty when `text` is the world
  std::string text;
  LoadStatus status;
  int line;
  // Compared whole, in the form the result shows it: control bytes escaped, a long token cut and
  // ended with "...". Empty where the load stops on no token, as at the end of the file.
  std::string token;
  std::string message;    // a part of the message
  // An empty value means "not compared", not that the reported line is empty.
  std::string line_text;  // checked when not empty
};

// Puts each opening Group on a line of its own below the header, so the Group at depth n is on
// line n + 1. With kMaxDepth + 1 levels the first one too deep is on line kMaxDepth + 2, as the
// last row of the table expects. The brackets are all closed again, which leaves the depth as the
// only possible fault.
std::string nested_groups(int levels) {
  std::string s = "#VRML V2.0 utf8\n";
  for (int i = 0; i < levels; ++i) s += "Group { children [\n";
  for (int i = 0; i < levels; ++i) s += "] }\n";
  return s;
}

const LoadStatus kSyntax = LoadStatus::syntax_error;

// Repeats a piece of several bytes, which the fill constructor of std::string cannot do. The
// two-byte sequence C3 A9 taken 1000 times gives 2000 bytes, long enough to force a cut that could
// fall inside a sequence.
std::string repeated(const std::string& piece, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Text with NUL bytes in it, all of the literal but its terminator.
template <size_t N>
std::string bytes(const char (&s)[N]) {
  // N counts the terminator, hence the - 1. The explicit length keeps what follows an embedded
  // NUL; built from the bare pointer, "a\0b" would end after the "a".
  return std::string(s, N - 1);
}

// The rows on long lines fix the cut sizes. A line piece holds up to 240 bytes: 28 before the
// nines plus 212 of them, or 16 of header plus 224 x. With 41 bytes before two-byte characters, 99
// of them fit (239), since one more would make 241. Up to 80 bytes are kept before the token: 37
// characters and 5 bytes make 79. A token itself is cut at 80. The last row spells out 1000 in its
// message, so it must change together with kMaxDepth.
std::vector<ErrorCase> error_cases() {
  // clang-format off
  return {
      {"header_vrml1.wrl", "", LoadStatus::bad_header, 1, "#VRML", "VRML 1.0 is not supported", "#VRML V1.0 ascii"},
      {"", "# made by a tool\n#VRML V1.0 ascii\nSeparator {}\n", LoadStatus::bad_header, 2, "#VRML",
       "VRML 1.0 is not supported", ""},
      {"", "# made by a tool\n  #VRML V1.0 ascii\n", LoadStatus::bad_header, 2, "#VRML", "VRML 1.0 is not supported",
       "  #VRML V1.0 ascii"},
      {"", "#Inventor V2.1 ascii\nSeparator {}\n", LoadStatus::bad_header, 1, "#Inventor",
       "Inventor files are not supported", ""},
      {"", "#X3D V3.0 utf8\nShape {}\n", LoadStatus::bad_header, 1, "#X3D", "X3D encodings are not supported", ""},
      {"", "<?xml version=\"1.0\"?>\n<X3D/>\n", LoadStatus::bad_header, 1, "<?xml", "X3D encodings", ""},
      {"", "#VRML V3.0 utf8\n", LoadStatus::bad_header, 1, "#VRML", "wrong header '#VRML V3.0 utf8'", ""},
      {"", "#VRML 66666666666666666666.0 utf8\n", LoadStatus::bad_header, 1, "#VRML", "wrong header", ""},
      {"", "#VRML_SIM R2023a utf8\nWorldInfo {}\n", LoadStatus::bad_header, 1, "#VRML_SIM", "wrong header", ""},
      {"", bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR"), LoadStatus::bad_header, 1, "", "a binary file", ""},
      {"", bytes("\xFF\xFE#\0V\0R\0M\0L\0"), LoadStatus::bad_header, 1, "", "UTF-16 text is not supported", ""},
      {"", "", LoadStatus::bad_header, 1, "", "empty file", ""},
      {"", " \r\n\n\t\n", LoadStatus::bad_header, 1, "", "empty file", ""},
      {"", "# only a comment\n", LoadStatus::bad_header, 1, "", "missing header", ""},
      {"", "Separator { Cube {} }\n", LoadStatus::bad_header, 1, "Separator", "missing header", "Separator { Cube {} }"},
      {"", "Group {\n", kSyntax, 2, "", "premature end of file", ""},  // no header, then cut short
      {"brace_missing.wrl", "", kSyntax, 6, "", "premature end of file", ""},
      {"brace_extra.wrl", "", kSyntax, 5, "}", "unbalanced '}'", "}"},
      {"bracket_missing.wrl", "", kSyntax, 5, "}", "expected a node or ']'", ""},
      {"wrong_type_color.wrl", "", kSyntax, 4, "TRUE", "expected 3 numbers",
       "    material Material { diffuseColor TRUE 0 0 }"},
      {"wrong_type_bool.wrl", "", kSyntax, 3, "0", "expected TRUE or FALSE", ""},
      {"wrong_type_node.wrl", "", kSyntax, 3, "5", "expected a node or NULL", ""},
      {"sfvec_short.wrl", "", kSyntax, 5, "}", "expected 3 numbers", ""},
      {"mf_count.wrl", "", kSyntax, 3, "]", "expected 3 numbers per value", ""},
      {"mfnode_null.wrl", "", kSyntax, 3, "NULL", "NULL", ""},
      {"use_undefined.wrl", "", kSyntax, 4, "B", "USE of undefined name 'B'", "  children [ USE A USE B ]"},
      {"number_malformed.wrl", "", kSyntax, 3, "1.2.3", "malformed number", ""},
      {"number_out_of_range.wrl", "", kSyntax, 2, "1e39", "number out of range", ""},
      {"", world("Shape { geometry Sphere { radius nano } }"), kSyntax, 2, "nano", "expected a number", ""},
      {"", world("Transform { translation 1 -nanx 3 }"), kSyntax, 2, "-nanx", "malformed number", ""},
      {"", world("Transform { translation 1 infinite 3 }"), kSyntax, 2, "infinite", "expected 3 numbers", ""},
      {"", world("Switch { whichChoice nan }"), kSyntax, 2, "nan", "expected an integer", ""},
      {"int_out_of_range.wrl", "", kSyntax, 3, "3000000000", "number out of range", ""},
      {"int_as_float.wrl", "", kSyntax, 5, "2.5", "malformed number", ""},
      {"", world("Transform { translation 1 2 3x }"), kSyntax, 2, "3x", "malformed number", ""},
      {"", world("Transform { translation - 2 3 }"), kSyntax, 2, "-", "malformed number", ""},
      {"trailing_garbage.wrl", "", kSyntax, 4, "42", "expected a node, PROTO or ROUTE", "42"},
      {"eof_in_string.wrl", "", kSyntax, 3, "\"no end", "premature end of file in a string", ""},
      {"eof_in_node.wrl", "", kSyntax, 4, "", "premature end of file", ""},
      {"eventin_value.wrl", "", kSyntax, 4, "set_coordIndex", "cannot take a value", ""},
      {"is_outside_proto.wrl", "", kSyntax, 3, "IS", "IS outside a PROTO", ""},
      {"proto_self.wrl", "", kSyntax, 3, "Loop", "instantiates itself", ""},
      {"", world("PROTO P [] { Group { children USE Nowhere } }\nP {}\n"), kSyntax, 2, "Nowhere",
       "USE of undefined name 'Nowhere'", ""},
      {"", world("DEF I Inline {}\nIMPORT I.part AS p\nGroup { children USE p }\n"), kSyntax, 4, "p",
       "USE of undefined name 'p'", ""},  // an IMPORT defines nothing
      {"", world("PROTO P [ eventIn SFBool go ] { Group {} }\nGroup { set_children P { } }\n"), kSyntax, 3,
       "set_children", "eventIn 'set_children' cannot take a value", ""},
      // Control bytes and a byte-order mark are shown escaped.
      {"", world("Group {\n}\x01\n"), kSyntax, 3, "\\x01", "expected a node", "}\\x01"},
      {"", world("Group {\x1a}\n"), kSyntax, 2, "\\x1a", "expected a field name or '}'", "Group {\\x1a}"},
      {"", bytes("#VRML V2.0 utf8\nGroup {\n  \0 }\n"), kSyntax, 3, "\\x00", "NUL byte", "  \\x00 }"},
      {"", bytes("#VRML V2.0 utf8\nWorldInfo { title \"a\0b\" }\n"), kSyntax, 2, "\\x00", "NUL byte",
       "WorldInfo { title \"a\\x00b\" }"},
      {"", bytes("#VRML V2.0 utf8\n# a \0 in a comment\n"), kSyntax, 2, "\\x00", "NUL byte", ""},
      {"", bytes("#VRML V2.0 utf8\nGroup {}\n\0\0 Group {}\n"), kSyntax, 3, "\\x00", "NUL byte", ""},
      {"", world("Sphere { radius \xEF\xBB\xBF oops }"), kSyntax, 2, "oops", "expected a number",
       "Sphere { radius \\uFEFF oops }"},
      {"", "#VRML V2.0 utf8\rGroup {}\r\rSphere { radius x }\r", kSyntax, 4, "x", "expected a number",
       "Sphere { radius x }"},
      // A long token or line is shown as a piece around the token, cut between UTF-8 sequences.
      {"", world("Transform { translation 1 2 " + std::string(300, '9') + "x }"), kSyntax, 2,
       std::string(80, '9') + "...", "number", "Transform { translation 1 2 " + std::string(212, '9') + "..."},
      {"", world("WorldInfo { info \"" + repeated("\xC3\xA9", 1000) + "x\" } 42"), kSyntax, 2, "42",
       "expected a node, PROTO or ROUTE", "..." + repeated("\xC3\xA9", 37) + "x\" } 42"},
      {"", world("Sphere { radius oops } WorldInfo { info \"" + repeated("\xC3\xA9", 1000) + "\" }"), kSyntax, 2,
       "oops", "expected a number", "Sphere { radius oops } WorldInfo { info \"" + repeated("\xC3\xA9", 99) + "..."},
      {"", "#VRML V3.0 utf8 " + std::string(5000, 'x') + "\n", LoadStatus::bad_header, 1, "#VRML",
       "wrong header '#VRML V3.0 utf8 " + std::string(64, 'x') + "...'", "#VRML V3.0 utf8 " + std::string(224, 'x') + "..."},
      {"", nested_groups(vrml97::kMaxDepth + 1), LoadStatus::limit_exceeded, vrml97::kMaxDepth + 2, "Group",
       "nesting deeper than 1000 levels", "Group { children ["},
  };
  // clang-format on
}

TEST(Errors, EachKindStopsTheLoadWithLineTokenAndLineText) {
  for (const ErrorCase& c : error_cases()) {
    // A new graph for each row, so the check for empty roots below sees this load alone.
    SceneGraph g;
    // For text held in memory the name is only a label, which the result must hand back as its
    // file.
    const std::string name = c.fixture.empty() ? "case.wrl" : fixture("errors/" + c.fixture);
    const vrml97::LoadResult r = c.fixture.empty() ? g.loadFromMemory(c.text, name) : g.load(name);
    SCOPED_TRACE(c.fixture.empty() ? c.text.substr(0, 60) : c.fixture);
    // Ends the whole test at the first row that loads, as the checks below need a failure to look
    // at. The others are EXPECTs, so one wrong field does not hide the rest.
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, c.status) << r.message;
    EXPECT_EQ(r.file, name);
    EXPECT_EQ(r.line, c.line) << r.message;
    EXPECT_EQ(r.token, c.token) << r.message;
    // An empty `message` would match anything, so each row needs one.
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    if (!c.line_text.empty()) {
      EXPECT_EQ(r.line_text, c.line_text);
    }
    // The offset is where that token lies in the text (shown as it is unless escaped or cut).
    if (c.fixture.empty() && !c.token.empty() && c.token.find("...") == std::string::npos &&
        c.token.find('\\') == std::string::npos) {
      // The offset counts bytes from the start of the text, not of the line: after "# made by a
      // tool" and its newline, the token "#VRML" is at 17.
      EXPECT_EQ(c.text.substr(r.offset, c.token.size()), c.token);
    }
    // A failed load leaves no partial world, even where complete nodes came before the fault, as
    // in the row with a Group ahead of two NUL bytes.
    EXPECT_TRUE(g.rootNodes().empty());
  }
}

TEST(Errors, NestingUpToTheLimitLoads) {
  SceneGraph g;
  // Must stop the test on failure, since the next line takes the first root without looking.
  ASSERT_TRUE(loads(g, nested_groups(vrml97::kMaxDepth)));
  const vrml97::Node* n = g.rootNodes()[0];
  // The root is level 1, so the count is comparable with kMaxDepth.
  int depth = 1;
  // Each Group holds at most one child, so following the first child reaches the innermost, whose
  // list is empty.
  while (!n->children().empty()) {
    n = n->children()[0];
    ++depth;
  }
  EXPECT_EQ(depth, vrml97::kMaxDepth);
}

// What cannot be read as a file is refused at once, named with what it is: reading a FIFO or a
// device could block for ever.
TEST(Errors, WhatIsNotARegularFileIsAnIoErrorNamingIt) {
  // The process id keeps test runs at the same time from sharing a name; mkfifo fails if the path
  // already exists.
  std::string fifo =
      std::filesystem::temp_directory_path() / ("vrml97_fifo_" + std::to_string(::getpid()));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // clang-format off
  const std::vector<std::pair<std::string, std::string>> cases = {
      {fixture("errors/no_such_file.wrl"), "cannot open file: No such file or directory"},
      {fixture("errors"), "cannot read a folder: only regular files are read"},
      {fifo, "cannot read a FIFO: only regular files are read"},
      {"/dev/null", "cannot read a device: only regular files are read"},
  };
  // clang-format on
  for (const auto& [path, message] : cases) {
    SCOPED_TRACE(path);
    SceneGraph g;
    const vrml97::LoadResult r = g.load(path);
    EXPECT_EQ(r.status, LoadStatus::io_error);
    EXPECT_EQ(r.file, path);
    // No text was read, so there is no line to name; real lines start at 1.
    EXPECT_EQ(r.line, 0);
    // The whole message is compared here, not a part as in the table test.
    EXPECT_EQ(r.message, message);
  }
  // The loop holds only EXPECTs, so a failed case still gets here and the FIFO is not left behind.
  std::filesystem::remove(fifo);
}

}  // namespace
