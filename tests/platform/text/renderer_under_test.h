// The text renderer a test program checks against the shared text cases,
// and a Latin face installed with it; the program defines both.
#pragma once

#include <memory>

#include "platform/text.h"

namespace platform {

std::unique_ptr<TextRenderer> RendererUnderTest();
extern const wchar_t kLatinFace[];

}  // namespace platform
