// Numbered errors. Any ErrorList object raises and clears ids in the one registry of
// the application (the ActiveErrorRegistry); an id is active while any object holds
// it. An id becoming active, and every clear by a holder, posts ErrorStatMsg.
// The ids and what reports them are the rows of ErrorTable.
#pragma once

#include <cstdint>

#include "framework/errors/ErrorTable.h"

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
