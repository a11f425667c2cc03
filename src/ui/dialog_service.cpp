/*
 * Puts up modal Qt message boxes and file dialogs and hands the user's answer back as a plain
 * value. The message methods differ only in the icon and buttons they pass to one shared helper,
 * while the file methods build or call a QFileDialog. Each call blocks in a nested event loop
 * until the user closes the dialog, and no state is kept between calls.
 */
#include "ui/dialog_service.hpp"

#include <QFileDialog>
#include <QMessageBox>

namespace zorvik {

namespace {

int show_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
             QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, text, buttons, parent);
    // Qt's default format guesses whether a text is rich text, so a column named "<b>x</b>" would
    // lose its tags and show as a bold x.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(default_button);
    return box.exec();
}

}  // namespace

void QtDialogService::information(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogService::warning(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogService::error(QWidget* parent, const QString& title, const QString& text) {
    show_box(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// Enter answers yes, because Yes is the default button. Escape or closing the box counts as No,
// the only button with a reject or no role, and so gives false.
bool QtDialogService::ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    return show_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::Yes) == QMessageBox::Yes;
}

QStringList QtDialogService::open_file_names(QWidget* parent, const QString& title, const QStringList& filters,
                                             const QString& directory) {
    QFileDialog dialog(parent, title, directory);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
#ifndef Q_OS_WIN
    // Desktop dialogs outside Windows may match the patterns by letter case, and logs are often
    // named .LOG; Qt's own dialog matches without regard to it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
#endif
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString QtDialogService::save_file_name(QWidget* parent, const QString& title, const QStringList& filters,
                                        const QString& initial_name, const QString& default_suffix) {
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!default_suffix.isEmpty()) dialog.setDefaultSuffix(default_suffix);
    // A folder in the name also sets the directory the dialog opens in.
    if (!initial_name.isEmpty()) dialog.selectFile(initial_name);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    // The emptiness check comes first because front() on an empty list is undefined behaviour.
    return files.isEmpty() ? QString() : files.front();
}

QString QtDialogService::existing_directory(QWidget* parent, const QString& title, const QString& directory) {
    return QFileDialog::getExistingDirectory(parent, title, directory);
}

}  // namespace zorvik
