// An answer's body as UTF-8 text, by the rules the module has always read answers with: no
// content type or no body gives an empty text; the media type must be textual; the charset
// (by default UTF-8 for JSON types, else Latin-1) must be UTF-8, ASCII, Latin-1 or UTF-16
// ("utf-16" by its byte-order mark, little-endian without one; "utf-16le"; "utf-16be").
#pragma once

#include <string>

namespace ZRNConfigManager {

// `content_type` is the Content-Type header's value (empty when there is none). True with
// the text; false with a message saying why the body is no text.
bool body_text(const std::string& content_type, const std::string& body, std::string& text, std::string& error);

// Whether a body sent with the Content-Encoding `content_encoding` (the header's value, empty
// when there is none) is the document itself. The module asks for no content coding (no
// Accept-Encoding), so it decodes none: only no coding or "identity" is.
bool identity_coded(const std::string& content_encoding);

}  // namespace ZRNConfigManager
