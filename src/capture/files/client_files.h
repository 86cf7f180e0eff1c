#pragma once
// The one place that names the client's folder and the two files a capture cycle keeps in it.
// The box "db" lives in the same folder (src/ui/startup.cpp opens it there).

#include <string_view>

namespace quillmar {

// The folder under the user's documents folder.
inline constexpr std::string_view kClientFolderName = "quillmar";
// The newest capture at full size, as PNG.
inline constexpr std::string_view kOriginalFileName = "original.png";
// The newest processed capture, what the next cycle compares with.
inline constexpr std::string_view kSavedFileName = "saved.png";

}  // namespace quillmar
