// Numbered errors. Any ErrorList object raises and clears ids in the one registry of
// the application (the ActiveErrorRegistry); an id is active while any object holds
// it. An id becoming active, and every clear by a holder, posts ErrorStatMsg.
// Ids 0 to 37 are warnings, 38 and above errors.
#pragma once

#include <cstdint>

class ErrorList {
public:
    ErrorList();

    void SetError(int32_t id);
    void ClearError(int32_t id);

    static bool IsErrorActive(int32_t id);
    // Walk of the active ids: GetFirstError, then GetNextError until it answers false.
    // One read cursor for the whole application.
    static bool GetFirstError(int32_t& id);
    static bool GetNextError(int32_t& id);

protected:
    ~ErrorList() = default;
};

// Error ids raised by the framework itself.
namespace ErrorId {
inline constexpr int32_t PanTiltModuleMissing = 151;
inline constexpr int32_t CmyModuleMissing = 152;
inline constexpr int32_t EffectModuleMissing = 153;
inline constexpr int32_t ZoomFocusModuleMissing = 155;
inline constexpr int32_t ModuleStateTimeout = 157;
inline constexpr int32_t FailSafe = 135;
inline constexpr int32_t ClearedAtStateAction = 22;
}  // namespace ErrorId
