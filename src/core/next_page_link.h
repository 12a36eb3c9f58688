// The pager of a search result page: the address of its "下一页" link.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// Decodes the character references of HTML text: the named ones a pager uses
// (&amp; &lt; &gt; &quot; &apos; &nbsp;) and numeric ones (&#62; &#x3E;),
// written as UTF-8. Anything else is kept as it stands.
std::string DecodeHtmlEntities(std::string_view text);

// The href (entities decoded, not resolved) of the first <a> element of
// `markup` whose text, with nested tags removed, entities decoded and blanks
// trimmed, begins with "下一页". Empty when there is no such link or it has no href.
std::string FindNextPageHref(std::string_view markup);

}  // namespace quillmere
