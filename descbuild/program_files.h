#pragma once
// The files descbuild works on, under their fixed names, and the channels
// each is used on.
#include "runframe/text.h"

namespace descbuild {

constexpr int catalogue_channel = 1;
constexpr int folder_list_channel = 2;
constexpr int output_channel = 3;
inline const rf::Text catalogue_name = "IONFILES.TXT";
inline const rf::Text folder_list_name = "FILEDIR.1ST";

}  // namespace descbuild
