/*
 * Copies a body into an array the request owns, replacing any earlier one, and records its length.
 */
#include "net/download_request.h"

#include <algorithm>

namespace net {

void DownloadRequest::SetPostData(std::string_view body) {
  pPostData = std::make_unique<std::uint8_t[]>(body.size());
  std::copy(body.begin(), body.end(), pPostData.get());
  nPostLen = static_cast<std::uint32_t>(body.size());
}

}  // namespace net
