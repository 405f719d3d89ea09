#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace melorun {

// Runs a program found on PATH with its arguments passed one by one (never
// through a shell) and waits for it without blocking the UI thread. Returns
// the exit code; throws StateError when the program cannot be found or run.
QCoro::Task<int> runProgram(QString program, QStringList arguments, int timeoutMs = 60000);

} // namespace melorun
