// The file-tool commands of zova, each in a cmd_<name>.cpp of its own; each
// takes the whole argument list, the command word first.
#pragma once

#include <string>
#include <vector>

namespace zova_cli {

int cmd_concat(const std::vector<std::string>& args);
int cmd_split(const std::vector<std::string>& args);
int cmd_upgrade(const std::vector<std::string>& args);
int cmd_transcode(const std::vector<std::string>& args);
int cmd_resample(const std::vector<std::string>& args);
int cmd_dump(const std::vector<std::string>& args);
int cmd_info_json(const std::vector<std::string>& args);

}  // namespace zova_cli
