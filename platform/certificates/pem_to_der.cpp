// PEM text to DER, as the Windows decoder with header handling does it: the first block
// between "-----BEGIN ...-----" and its footer, whatever its label.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <cstring>
#include <memory>

#include "src/outside/certificate_functions.h"

namespace hlv::certificates {

bool pem_to_der(const char* text, std::size_t length, unsigned char* der, std::size_t* der_length,
                std::uint32_t* last_error) {
  *last_error = 0;
  if (length > INT_MAX) {
    *last_error = error_more_data;
    return false;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text, static_cast<int>(length)), &BIO_free);
  char* label = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long data_length = 0;
  const bool read = bio && PEM_read_bio(bio.get(), &label, &header, &data, &data_length) == 1;
  if (!read) *last_error = static_cast<std::uint32_t>(ERR_peek_last_error());
  ERR_clear_error();  // the codes are reported here; none may linger for an unrelated call
  bool decoded = false;
  if (read && static_cast<unsigned long>(data_length) > *der_length) {
    *last_error = error_more_data;
  } else if (read) {
    std::memcpy(der, data, static_cast<std::size_t>(data_length));
    *der_length = static_cast<std::size_t>(data_length);
    decoded = true;
  }
  OPENSSL_free(label);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return decoded;
}

}  // namespace hlv::certificates
