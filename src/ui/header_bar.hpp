#pragma once
// The header bar: the log system and import buttons, the status card (status and file) and the
// language flags. What its buttons do is the window's; the bar shows what the window tells it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;

namespace zorvik {

class ElidingLabel;
class WindowSession;

class HeaderBar : public QFrame {
public:
    struct Commands {
        std::function<void()> open_file;
        std::function<void()> review_import;
        std::function<void()> open_replay;
        std::function<void(const std::string& key)> choose_log_system;
        std::function<void(const std::string& code)> choose_language;
    };
    using Buttons = std::vector<std::pair<std::string, QPointer<QPushButton>>>;

    // One log system button per key (the edition's main_system, then "other"), one flag per
    // language with its image.
    HeaderBar(const WindowSession& session, const std::vector<std::string>& log_systems,
              const std::function<QImage(const std::string& code)>& flag_image, Commands commands,
              QWidget* parent = nullptr);

    // Shows the text at once: long steps follow on this thread.
    void set_status(const QString& text);
    QString status() const;
    void set_file(const QString& text);
    QString file() const;
    // The import review button takes its place in the row only while it is offered.
    void offer_review(bool offered);
    // For window classes without a replay view of their own.
    void remove_replay_button();
    bool has_replay_button() const;

    // The language pass, in its steps: the import row, the log system title, the status card.
    void retranslate_import_row(const QString& open_text, bool file_loaded);
    void retranslate_log_system_title();
    void retranslate_status_card();
    // The current system's button active; the main one shows the edition's display name.
    void show_log_system(const std::string& current, const QString& display, const QString& other_text);
    // The flag of the current language disabled and shown pressed, the others raised.
    void show_language(const std::string& code);

    const Buttons& log_system_buttons() const { return log_system_buttons_; }  // main_system, "other"
    const Buttons& language_buttons() const { return language_buttons_; }      // de, en, es

private:
    const WindowSession& session_;
    QPointer<QLabel> system_title_label_;
    QPointer<QPushButton> open_button_;
    QPointer<QPushButton> change_header_button_;
    QPointer<QPushButton> open_replay_button_;
    QPointer<QLabel> status_title_label_;
    // Both keep their height whatever the text: two lines for the status, one for the file; a longer
    // text is cut and shown whole as the tooltip.
    QPointer<ElidingLabel> status_label_;
    QPointer<QLabel> file_title_label_;
    QPointer<ElidingLabel> file_label_;
    QPointer<QLabel> lang_label_;
    Buttons log_system_buttons_;
    Buttons language_buttons_;
};

}  // namespace zorvik
