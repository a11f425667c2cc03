/*
 * Launches a program detached through QProcess, with paths and arguments converted to Qt strings,
 * and reports a failed launch as an exception.
 */
#include "ui/process_starter.hpp"

#include <stdexcept>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace zorvik {

namespace {

QString native(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

void QtProcessStarter::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& working_dir) {
    // Each argument stays its own list entry, so spaces inside one need no quoting.
    QStringList args;
    for (const std::string& argument : arguments) args.append(QString::fromStdString(argument));
    // Holds just the launch settings and error text; its destruction on return leaves the detached
    // program running.
    QProcess process;
    process.setProgram(native(program));
    process.setArguments(args);
    process.setWorkingDirectory(native(working_dir));
    // The player outlives the call and the application; nothing waits for it.
    if (!process.startDetached()) throw std::runtime_error(process.errorString().toStdString());
}

}  // namespace zorvik
