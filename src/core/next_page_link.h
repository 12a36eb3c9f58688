// The pager of a search result page: the address of its "下一页" link.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Decodes the character references of HTML text: the named ones a pager uses
// (&amp; &lt; &gt; &quot; &apos; &nbsp;) and numeric ones (&#62; &#x3E;),
// written as UTF-8. Anything else is kept as it stands.
std::string DecodeHtmlEntities(std::string_view text);

// The href (entities decoded, not resolved) of the first <a> element of
// `markup` whose text, with nested tags removed, entities decoded and blanks
// trimmed, begins with "下一页". Empty when there is no such link or it has no href.
std::string FindNextPageHref(std::string_view markup);

// The same with an engine's own captions: the href of the first <a> element
// whose text, prepared the same way, begins with one of `link_texts` (ASCII
// letters in either case: "Next" takes "next »"). Empty captions are ignored;
// with none left nothing is found. FindNextPageHref(markup) is this with {"下一页"}.
std::string FindNextPageHref(std::string_view markup, const std::vector<std::string>& link_texts);

}  // namespace quillmere
