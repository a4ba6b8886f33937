// The four Base64 codecs of the module, its settings store, its tool and its tests. Block
// names of the settings store, store path segments and the signed bytes of a token all go
// through these, so their exact bytes matter: each codec keeps the quirks documented below.
// No state, no traces (the tool and the settings store have no trace provider); safe from
// any thread.
#pragma once

#include <string>

namespace ZRNConfigManager {

// Standard Base64 (RFC 4648 section 4 alphabet) of the bytes, "=" padded to a multiple of 4.
std::string base64_encode(const std::string& bytes);

// Standard Base64 text to bytes. Every "=" counts, wherever it stands: each becomes "A" for
// decoding and one byte per "=" is then dropped from the end. Leftover bits are dropped.
// Throws boost::archive::iterators::dataflow_exception (a std::exception) on a character
// outside the standard alphabet, "-" and "_" included.
std::string base64_decode(const std::string& text);

// base64_encode with "-" for "+", "_" for "/" and no "=".
std::string base64url_encode(const std::string& bytes);

// base64url text to bytes. Decoding stops at the first character outside the base64url
// alphabet ("=" and "." included); leftover bits are dropped. Never throws, never fails.
std::string base64url_decode(const std::string& text);

}  // namespace ZRNConfigManager
