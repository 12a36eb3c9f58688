// The named values the capture keeps with the rows in its session store
// (SessionStore's named_values), which the next start reads back. Their names
// are part of the store's format: sessions written by earlier versions use
// them too.
#pragma once

// The running batch's settings and its place after the last captured page
// (quillmere::EncodeBatchSettings, EncodeBatchResume); both go when the batch
// has nothing left to go on with.
inline constexpr const char* kBatchSettingsKey = "batch.settings";
inline constexpr const char* kBatchResumeKey = "batch.resume";
// "1" while the result list / the filtered list ends without a line break
// after its last row.
inline constexpr const char* kOpenEndKey = "list.open_end";
inline constexpr const char* kFilteredOpenEndKey = "filtered.open_end";
// The position of the last row up to which the record library holds every
// captured row of the list; none: it may hold none of them.
inline constexpr const char* kLibraryThroughKey = "library.through";
