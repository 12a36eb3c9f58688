// The page text of a capture: what one captured page adds to the capture
// stream, behind everything captured before.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// The markup with its line breaks as CR LF: the browser's document model
// serialises line breaks as a lone LF; a CR LF already there stays as it is.
std::string WithCrLfLineBreaks(std::string_view markup);

// The page text of a capture: the body markup followed by CR LF. Takes the
// markup by value, so that a caller that moves it in saves the copy.
std::string PageText(std::string markup);

}  // namespace quillmere
