// The log lines of the NanoVDB bridge, shared by its reading steps.
#pragma once

namespace zova::nvdb {

inline constexpr const char* kOpenFailed = "failed to open nvdb file";
inline constexpr const char* kNoColourGrid = "nvdb file did not contain a vec3f grid";
inline constexpr const char* kWriteFailed = "failed to write nvdb file";

}  // namespace zova::nvdb
