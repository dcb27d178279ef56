// veltra-program of this build run as a process on a folder, with its exit status and what it wrote.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace veltra::editor::test {

struct ToolRun {
    int status; // the exit status; -1 when the tool did not end by itself
    QString out, err;
};

inline QString programTool() {
    return QString::fromUtf8(qgetenv("VELTRA_TEST_BIN")) + QStringLiteral("/tools/veltra-program");
}

inline ToolRun runVeltraProgram(const QString& folder, const QStringList& args) {
    QProcess p;
    p.start(programTool(), QStringList{QStringLiteral("--folder"), folder} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace veltra::editor::test
