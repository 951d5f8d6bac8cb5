// Bench test of the file layer: one check per KDFile operation on the flash volume
// (PJFS, "i:/vol0/") and on the RAM disk (IVFS, "/"), each printed as its name and
// "OK" or "ERROR". There is no USB test: USB sticks are skipped.
#pragma once

#include <string>

#include "framework/tasks/GeneralTask.h"

class KDFileTest : public GeneralTask {
public:
    KDFileTest(bool testPjfs, bool testIvfs);

    void run() override;
    // Every check of the chosen file systems; true when all passed.
    bool Test();

private:
    bool TestRoot(const std::string& root);

    bool m_testPjfs;
    bool m_testIvfs;
};
