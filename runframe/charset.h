#pragma once
// What the programs keep of characters outside printable ASCII: nothing
// (the DOS default), code page 437 bytes, or UTF-8 for Linux readers.
#include <optional>
#include <string_view>

namespace rf {

enum class Charset { ascii, cp437, utf8 };

// The charset an option value names ("ascii", "cp437", "utf-8"); nothing
// for any other value.
std::optional<Charset> charset_named(std::string_view name);

}  // namespace rf
