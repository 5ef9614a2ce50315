// gzip-compressed text: the members of a gzip file (RFC 1952) inflated one after the other.
// Each member's header is read here (its flags, extra field, name, comment and header CRC);
// ISA-L's inflater gets only the deflate data, and the trailer's CRC and length are checked
// here. As gzip does, zero bytes that pad the file after the last member are no fault.
#pragma once

#include <memory>

#include "byte_source.h"

namespace vrml97::detail {

// Inflates what `packed` gives, from its first byte (the gzip magic 1f 8b) on.
std::unique_ptr<ByteSource> inflate_gzip(std::unique_ptr<ByteSource> packed);

}  // namespace vrml97::detail
