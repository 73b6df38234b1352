// The help window (four tabs of fixed texts) and the About window. Both are built in the language
// of the moment they open; a language switch closes them.

#include "gui/screen_fit.hpp"
#include "gui/tarnwell_app.hpp"
#include "help_content/help_content.hpp"
#include "runtime/app_paths.hpp"
#include "runtime/file_contents.hpp"

#include <QFont>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <vector>

namespace tarnwell::gui {

namespace {

QLabel* title_label(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui_font(22, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: #172554;"));
    return label;
}

// A top-level window tied to the main window: kept above it, gone with it.
QWidget* child_window(QWidget* owner, const QString& title) {
    auto* window = new QWidget(owner, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(title);
    return window;
}

QHBoxLayout* close_row(QWidget* window, const QString& label) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    auto* button = new QPushButton(label, window);
    button->setObjectName("closeButton");
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, window, &QWidget::close);
    row->addWidget(button);
    return row;
}

} // namespace

void TarnwellApp::connect_help() {
    hooks_.show_help = [this] { show_help(); };
    hooks_.show_about = [this] { show_about(); };
}

void TarnwellApp::show_help() {
    QWidget* window = child_window(main_window_, text("help_title"));
    window->setObjectName("helpWindow");
    window->resize(980, 720);
    window->setMinimumSize(760, 520);
    // An 800 x 600 screen is narrower than the help.
    fit_over_owner(window, main_window_);
    auto* box = new QVBoxLayout(window);
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(0);
    box->addWidget(title_label(text("detailed_help"), window));
    box->addSpacing(10);

    auto* notebook = new QTabWidget(window);
    const auto texts = help_content::help_sections(language_);
    const char* tab_keys[] = { "help_columns", "help_relations", "help_shrink", "help_operation" };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto* page = new QWidget(notebook);
        auto* page_box = new QVBoxLayout(page);
        page_box->setContentsMargins(8, 8, 8, 8);
        auto* view = new QPlainTextEdit(page);
        view->setFont(ui_font(10));
        view->setWordWrapMode(QTextOption::WordWrap);
        view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        view->document()->setDocumentMargin(10);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->setPlainText(
            QString::fromUtf8(texts[i].data(), static_cast<qsizetype>(texts[i].size())));
        view->setReadOnly(true);
        page_box->addWidget(view);
        // "&" in a tab label would mark a shortcut letter; the labels show it as written.
        notebook->addTab(page, text(tab_keys[i]).replace('&', QStringLiteral("&&")));
    }
    box->addWidget(notebook, 1);
    box->addSpacing(10);
    box->addLayout(close_row(window, text("close")));

    std::erase_if(help_windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    help_windows_.emplace_back(window);
    window->show();
}

void TarnwellApp::show_about() {
    QWidget* window = child_window(main_window_, text("about"));
    window->setObjectName("aboutWindow");
    auto* box = new QVBoxLayout(window);
    box->setContentsMargins(18, 18, 18, 18);
    box->setSpacing(0);
    box->setSizeConstraint(QLayout::SetFixedSize); // not resizable

    box->addWidget(title_label(text("app_title"), window), 0, Qt::AlignLeft);
    box->addSpacing(4);
    auto* version = new QLabel(
        text("about_version", { { "version", std::string(runtime::PROGRAM_VERSION) } }), window);
    version->setObjectName("versionLabel");
    box->addWidget(version, 0, Qt::AlignLeft);
    box->addSpacing(12);
    auto* contact = new QLabel(
        text("about_contact", { { "address", help_content::contact_address() } }), window);
    contact->setObjectName("contactLabel");
    contact->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(contact, 0, Qt::AlignLeft);
    box->addSpacing(8);

    auto* link = new QLabel(window);
    link->setObjectName("siteLink");
    link->setTextFormat(Qt::RichText);
    link->setText(QStringLiteral("<a href=\"site\" style=\"color: #1d4ed8;\">%1</a>")
                      .arg(text("open_site").toHtmlEscaped()));
    link->setStyleSheet(QStringLiteral("color: #1d4ed8;"));
    link->setCursor(Qt::PointingHandCursor);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    QObject::connect(link, &QLabel::linkActivated, main_window_, [this] {
        if (hooks_.open_website)
            hooks_.open_website();
    });
    box->addWidget(link, 0, Qt::AlignLeft);
    box->addSpacing(12);

    auto* privacy = new QLabel(text("about_privacy"), window);
    privacy->setObjectName("privacyLabel");
    privacy->setWordWrap(true);
    privacy->setFixedWidth(430);
    box->addWidget(privacy, 0, Qt::AlignLeft);
    box->addSpacing(16);
    box->addLayout(close_row(window, text("close")));

    std::erase_if(help_windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    help_windows_.emplace_back(window);
    window->show();
}

void TarnwellApp::show_licences() {
    const QString title = text("licences");
    const std::filesystem::path path = runtime::third_party_notices_path();
    const std::optional<std::string> notices
        = path.empty() ? std::nullopt : runtime::read_file(path);
    if (!notices) {
        dialogs_->warning(main_window_, title, text("licences_missing"));
        return;
    }
    QWidget* window = child_window(main_window_, title + QStringLiteral(" – ") + text("app_title"));
    window->setObjectName("licencesWindow");
    window->resize(900, 680);
    window->setMinimumSize(600, 400);
    fit_over_owner(window, main_window_);
    auto* box = new QVBoxLayout(window);
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(0);
    box->addWidget(title_label(text("licences_heading"), window));
    box->addSpacing(4);
    auto* where = new QLabel(QString::fromStdU16String(path.u16string()), window);
    where->setObjectName("licencesPath");
    where->setTextFormat(Qt::PlainText);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(where);
    box->addSpacing(10);
    auto* view = new QPlainTextEdit(window);
    view->setObjectName("licencesText");
    // The texts are laid out in fixed columns.
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setPlainText(
        QString::fromUtf8(notices->data(), static_cast<qsizetype>(notices->size())));
    view->setReadOnly(true);
    box->addWidget(view, 1);
    box->addSpacing(10);
    box->addLayout(close_row(window, text("close")));

    std::erase_if(help_windows_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    help_windows_.emplace_back(window);
    window->show();
}

void TarnwellApp::close_help_windows() {
    for (auto& window : help_windows_)
        if (window)
            window->close();
    help_windows_.clear();
}

} // namespace tarnwell::gui
