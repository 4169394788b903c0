/*
 * Ends the program through qFatal when a check fails, naming each thread by its object name or, if
 * that is empty, by its address in hex.
 */
#include "text/thread_check.h"

namespace qvt {

namespace {

QByteArray thread_name(const QThread *thread)
{
    if (!thread)
        return "(none)";
    const QString name = thread->objectName();
    return (name.isEmpty() ? QStringLiteral("0x%1").arg(quintptr(thread), 0, 16) : name).toUtf8();
}

} // namespace

void ThreadCheck::fail(const char *where) const
{
    qFatal("%s: called on thread %s, but it lives on thread %s", where,
           thread_name(QThread::currentThread()).constData(), thread_name(thread_).constData());
}

} // namespace qvt
