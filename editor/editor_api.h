// Marks what the editor library exports. The library is built with hidden
// symbols by default so that only these classes and functions form its
// interface.
#pragma once

#if defined(KVQ_EDITOR_BUILD)
#define ZQ_EDITOR_API __attribute__((visibility("default")))
#else
#define ZQ_EDITOR_API __attribute__((visibility("default")))
#endif
