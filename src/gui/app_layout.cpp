// Start-up, style, menus, layout, shortcuts, language switch and closing of the main window.

#include "gui/detail_pane.hpp"
#include "gui/progress_panel.hpp"
#include "gui/tarnwell_app.hpp"
#include "gui/task_table_panel.hpp"
#include "gui/window_events.hpp"
#include "localization/catalogue.hpp"
#include "presentation/preferences.hpp"
#include "runtime/app_paths.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStyleFactory>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwell::gui {

namespace {

constexpr int MIN_BODY_WIDTH = 1180;

QFont title_font() {
    return ui_font(22, QFont::DemiBold);
}

} // namespace

TarnwellApp::TarnwellApp(QMainWindow* main_window, bool refresh_first, std::shared_ptr<Dialogs> d)
    : main_window_(main_window)
    , dialogs_(d ? std::move(d) : std::make_shared<Dialogs>())
    , mailbox_(std::make_shared<Mailbox>(main_window)) {
    main_window_->resize(1580, 860);
    main_window_->setMinimumSize(980, 650);
    const auto layout = presentation::restore_table_layout(
        presentation::load_table_preferences(presentation::table_preferences_path()));
    language_ = layout.language ? *layout.language : localization::detect_system_language();
    main_window_->setWindowTitle(window_title());
    stored_divider_ = layout.detail_sash;
    table_ = std::make_unique<TaskTablePanel>(main_window_, language_, layout,
        TaskTablePanel::Callbacks {
            [this] { update_detail(); },
            [this](const QString& status) { status_text_.set(status); },
            [this] { return divider_position(); },
        });
    progress_ = std::make_unique<ProgressPanel>(language_);
    detail_ = std::make_unique<DetailPane>(language_);
    status_text_.set(text("ready"));
    stats_text_.set(text("data_preparing"));

    events_ = new WindowEvents(*this);
    main_window_->installEventFilter(events_);
    qApp->installEventFilter(events_);
    configure_style();
    set_icon();
    hooks_.show_columns = [this] { table_->show_columns(); };
    hooks_.optimize_widths = [this] { table_->optimize_widths(); };
    hooks_.reset_columns = [this] { table_->reset_columns(); };
    hooks_.set_all_column_wrap = [this](bool enable) { table_->set_all_column_wrap(enable); };
    connect_exports();
    connect_help();
    connect_website();
    connect_live();
    connect_maintenance();
    connect_shrink();
    build_menu();
    build_layout();
    bind_shortcuts();
    start_update_policy(refresh_first);
}

TarnwellApp::~TarnwellApp() {
    stop_live();
    mailbox_->close();
    if (scan_cancel_)
        scan_cancel_->store(true);
    if (qApp && events_)
        qApp->removeEventFilter(events_);
    delete events_;
}

QString TarnwellApp::text(
    const std::string& key, const std::map<std::string, std::string>& values) const {
    return qs(localization::tr(language_, key, values));
}

void TarnwellApp::configure_style() {
#ifdef _WIN32
    const char* styles[] = { "windowsvista", "windows" };
#else
    const char* styles[] = { "Fusion" };
#endif
    for (const char* name : styles) {
        if (QStyleFactory::keys().contains(name, Qt::CaseInsensitive)) {
            QApplication::setStyle(QStyleFactory::create(name));
            break;
        }
    }
    QApplication::setFont(ui_font(9));
    main_window_->setStyleSheet(QStringLiteral("QMainWindow { background: #f8fafc; }"));
}

void TarnwellApp::set_icon() {
    const auto icon_path = runtime::resource_path("assets", "tarnwell.ico");
    if (!QFile::exists(QString::fromStdU16String(icon_path.u16string())))
        return;
    QIcon icon(QString::fromStdU16String(icon_path.u16string()));
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

void TarnwellApp::build_menu() {
    auto* bar = new QMenuBar(main_window_);
    auto command = [this](QMenu* menu, const std::string& key, std::function<void()> action) {
        QAction* entry = menu->addAction(text(key));
        QObject::connect(entry, &QAction::triggered, main_window_, [action = std::move(action)] {
            if (action)
                action();
        });
        return entry;
    };
    auto hook = [](const std::function<void()>& f) {
        return [&f] {
            if (f)
                f();
        };
    };

    QMenu* file = bar->addMenu(text("file"));
    command(file, "refresh", [this] { refresh(true); });
    command(file, "export_all", hook(hooks_.export_all));
    command(file, "shrink_selected", hook(hooks_.shrink));
    command(file, "compact_selected", hook(hooks_.compact));
    file->addSeparator();
    command(file, "open_site", hook(hooks_.open_website));
    QAction* usage_entry = command(file, "open_usage", hook(hooks_.open_usage));
    usage_entry->setObjectName(QStringLiteral("open_usage"));
    QAction* limits_entry = command(file, "open_limits", hook(hooks_.open_limits));
    limits_entry->setObjectName(QStringLiteral("open_limits"));
    file->addSeparator();
    command(file, "exit", [this] { close(); });

    QMenu* view = bar->addMenu(text("view"));
    table_->add_column_entries(view);
    view->addSeparator();
    detail_->bind_wrap_entry(view->addAction(text("wrap_detail")));
    command(view, "optimize_widths", hook(hooks_.optimize_widths));
    QMenu* wrap_all = view->addMenu(text("wrap_all"));
    command(wrap_all, "wrap_on", [this] {
        if (hooks_.set_all_column_wrap)
            hooks_.set_all_column_wrap(true);
    });
    command(wrap_all, "wrap_off", [this] {
        if (hooks_.set_all_column_wrap)
            hooks_.set_all_column_wrap(false);
    });
    command(view, "reset_columns", hook(hooks_.reset_columns));
    view->addSeparator();
    live_action_ = view->addAction(text("live"));
    live_action_->setObjectName(QStringLiteral("live"));
    live_action_->setCheckable(true);
    live_action_->setChecked(live());
    QObject::connect(
        live_action_, &QAction::toggled, main_window_, [this](bool on) { set_live(on); });

    QMenu* lang = bar->addMenu(text("language"));
    auto* group = new QActionGroup(lang);
    group->setExclusive(true);
    for (const auto& [key, code] :
        { std::pair { "german", "de" }, std::pair { "english", "en" } }) {
        QAction* entry = lang->addAction(text(key));
        entry->setCheckable(true);
        entry->setChecked(language_ == code);
        group->addAction(entry);
        const std::string target = code;
        QObject::connect(entry, &QAction::triggered, main_window_, [this, target] {
            // Switching from inside the menu's own signal: rebuild once the menu has closed.
            QTimer::singleShot(0, main_window_, [this, target] { change_language(target); });
        });
    }

    QMenu* help = bar->addMenu(text("help"));
    command(help, "help", hook(hooks_.show_help));
    command(help, "shrink", hook(hooks_.shrink));
    command(help, "about", hook(hooks_.show_about));
    QAction* licences_entry = command(help, "licences", [this] { show_licences(); });
    licences_entry->setObjectName(QStringLiteral("show_licences"));
    command(help, "site", hook(hooks_.open_website));

    for (QMenu* menu : { file, view, lang, help })
        menu->setTearOffEnabled(false);
    // The rate limits at the menu bar's right end: always in sight, and nothing of the window's
    // layout moves for it.
    limits_label_ = new QLabel(bar);
    limits_label_->setObjectName(QStringLiteral("limits_line"));
    limits_label_->setContentsMargins(8, 0, 10, 0);
    if (limits_) {
        const std::string line = usage::limits_line(*limits_,
            std::chrono::duration_cast<std::chrono::seconds>(
                runtime::now_utc().utc.time_since_epoch())
                .count(),
            language_);
        limits_label_->setText(qs(line));
        limits_label_->setVisible(!line.empty());
    } else {
        limits_label_->setVisible(false);
    }
    bar->setCornerWidget(limits_label_, Qt::TopRightCorner);
    main_window_->setMenuBar(bar);
}

QWidget* TarnwellApp::build_header(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto logo_path = runtime::resource_path("assets", "tarnwell.png");
    QPixmap logo(QString::fromStdU16String(logo_path.u16string()));
    if (!logo.isNull()) {
        auto* logo_image = new QLabel(header);
        logo_image->setPixmap(logo.scaled(std::max(1, logo.width() / 6),
            std::max(1, logo.height() / 6), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo_image->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        row->addWidget(logo_image, 0, Qt::AlignTop);
        row->addSpacing(14);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(styled_label(text("app_title"), title_font(), "#172554", header));
    titles->addWidget(styled_label(text("subtitle"), subtitle_font(), "#475569", header));
    titles->addStretch(1);
    row->addLayout(titles, 1);
    auto* metric = styled_label({}, metric_font(), "#1d4ed8", header);
    metric->setAlignment(Qt::AlignRight | Qt::AlignTop);
    stats_text_.bind(metric);
    row->addWidget(metric, 0, Qt::AlignTop | Qt::AlignRight);
    return header;
}

QWidget* TarnwellApp::build_controls(QWidget* parent) {
    auto* controls = new QWidget(parent);
    auto* rows = new QVBoxLayout(controls);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(5);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    row1->setSpacing(6);
    row2->setSpacing(6);
    rows->addLayout(row1);
    rows->addLayout(row2);

    auto button = [this, controls](QHBoxLayout* row, const std::string& key,
                      const std::string& tip_key, std::function<void()> action,
                      Tooltip** tip_out = nullptr) {
        auto* b = new QPushButton(text(key), controls);
        b->setAutoDefault(false);
        auto* tip = new Tooltip(b, text(tip_key));
        if (tip_out)
            *tip_out = tip;
        QObject::connect(b, &QPushButton::clicked, main_window_, [action = std::move(action)] {
            if (action)
                action();
        });
        row->addWidget(b);
        return b;
    };
    auto hook = [](const std::function<void()>& f) {
        return [&f] {
            if (f)
                f();
        };
    };

    auto* search_label = new QLabel(text("search"), controls);
    row1->addWidget(search_label);
    search_field_ = new QLineEdit(controls);
    search_field_->setText(table_->query());
    search_field_->setMinimumWidth(
        search_field_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 34 + 12);
    search_field_->setClearButtonEnabled(true);
    row1->addSpacing(0);
    row1->addWidget(search_field_);
    row1->addSpacing(4);
    // Rebuilding the layout makes a new field; it gets its handler, while the query lives on in
    // the table.
    QObject::connect(search_field_, &QLineEdit::textChanged, main_window_,
        [this](const QString& query) { table_->set_query(query); });

    refresh_button_ = button(row1, "refresh", "refresh_tip", [this] { refresh(true); });
    export_button_ = button(row1, "export", "export_tip", hook(hooks_.export_menu));
    daily_button_ = button(row1, "daily_report", "daily_tip", hook(hooks_.daily_report));
    shrink_button_ = button(row1, "shrink", "shrink_tip", hook(hooks_.shrink));
    compact_button_
        = button(row1, "compact", "compact_tip", hook(hooks_.compact), &compact_tooltip_);
    row1->addStretch(1);
    site_button_ = button(row1, "site", "site_tip", hook(hooks_.open_website));

    unarchive_button_ = button(row2, "unarchive", "unarchive_tip", hook(hooks_.unarchive));
    archive_button_ = button(row2, "archive_action", "archive_action_tip", hook(hooks_.archive));
    columns_button_ = button(row2, "columns", "columns_tip", hook(hooks_.show_columns));
    button(row2, "optimize", "optimize_tip", hook(hooks_.optimize_widths));
    button(row2, "reset", "reset_tip", hook(hooks_.reset_columns));
    row2->addStretch(1);

    for (auto* b : { shrink_button_.data(), compact_button_.data(), unarchive_button_.data(),
             archive_button_.data() })
        b->setEnabled(false);
    return controls;
}

void TarnwellApp::build_layout() {
    auto* scroll_area = new QScrollArea;
    scroll_area->setFrameShape(QFrame::NoFrame);
    scroll_area->setWidgetResizable(true);
    scroll_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_area->setStyleSheet("QScrollArea { background: #f8fafc; }");

    auto* body = new QWidget;
    body->setObjectName("body");
    body->setStyleSheet("#body { background: #f8fafc; }");
    body->setMinimumWidth(MIN_BODY_WIDTH);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(0);

    column->addWidget(build_header(body));
    column->addSpacing(14);
    column->addWidget(build_controls(body));
    column->addSpacing(10);
    column->addWidget(progress_->build(body));
    column->addSpacing(10);

    splitter_ = new QSplitter(Qt::Vertical, body);
    splitter_->setChildrenCollapsible(false);
    splitter_->setMinimumHeight(240);
    splitter_->addWidget(table_->build(splitter_));
    splitter_->addWidget(detail_->build(splitter_));
    splitter_->setStretchFactor(0, 5);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({ 470, 120 });
    column->addWidget(splitter_, 1);

    column->addSpacing(8);
    auto* status_label = new QLabel(body);
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_text_.bind(status_label);
    column->addWidget(status_label);

    scroll_area->setWidget(body);
    main_window_->setCentralWidget(scroll_area);

    divider_placed_ = false;
    QTimer::singleShot(200, main_window_, [this] { restore_divider(); });
}

void TarnwellApp::restore_divider() {
    if (!splitter_)
        return;
    const int height = splitter_->height();
    const int maximum = std::max(160, height - 90);
    const int position = std::min(maximum, std::max(120, stored_divider_));
    splitter_->setSizes({ position, std::max(0, height - position - splitter_->handleWidth()) });
    divider_placed_ = true;
}

int TarnwellApp::divider_position() const {
    // Until the divider is placed the new splitter holds placeholder sizes, not the user's
    // position.
    if (splitter_ && divider_placed_ && !splitter_->sizes().isEmpty())
        return splitter_->sizes().front();
    return stored_divider_;
}

void TarnwellApp::set_button_states_for_busy() {
    const bool idle = !busy();
    if (refresh_button_)
        refresh_button_->setEnabled(idle);
    if (export_button_)
        export_button_->setEnabled(idle);
}

void TarnwellApp::bind_shortcuts() {
    auto* refresh_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), main_window_);
    refresh_key->setContext(Qt::ApplicationShortcut);
    QObject::connect(refresh_key, &QShortcut::activated, main_window_, [this] { refresh(true); });
    auto* help_key = new QShortcut(QKeySequence(Qt::Key_F1), main_window_);
    help_key->setContext(Qt::ApplicationShortcut);
    QObject::connect(help_key, &QShortcut::activated, main_window_, [this] {
        if (hooks_.show_help)
            hooks_.show_help();
    });
    // Ctrl+C goes through the application-wide event filter (WindowEvents), which decides whether
    // the focused text widget or the row copy gets it.
}

void TarnwellApp::change_language(const std::string& requested) {
    const std::string target = localization::normalize_language(requested);
    if (target == language_)
        return;
    // The layout is saved in the old language first; open column choosers close.
    table_->set_language(target);
    stored_divider_ = divider_position();

    close_help_windows();
    language_ = target;
    main_window_->setWindowTitle(window_title());
    detail_->set_language(target);
    status_text_.set(text("ready"));
    progress_->switch_language(target, result_ != nullptr);

    // Old menu bar and layout go away once control is back in the event loop.
    build_menu();
    build_layout();
    set_button_states_for_busy();
    table_->apply_column_visibility();
    table_->refilter();
    table_->save_preferences();
    show_data_notice();
}

bool TarnwellApp::close() {
    if (compaction_active_) {
        dialogs_->warning(
            main_window_, text("close_blocked_title"), text("close_blocked_compaction"));
        return false;
    }
    if (archive_active_) {
        dialogs_->warning(main_window_, text("close_blocked_title"), text("close_blocked_archive"));
        return false;
    }
    if (hooks_.stop_website)
        hooks_.stop_website();
    close_help_windows();
    closing_ = true;
    main_window_->close();
    return true;
}

// ---------------------------------------------------------------- events

WindowEvents::WindowEvents(TarnwellApp& app)
    : app_(app) { }

bool WindowEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched == app_.main_window_ && event->type() == QEvent::Close) {
        if (!app_.closing_) {
            event->ignore();
            app_.close();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_C
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
            return handle_copy_key(watched);
    }
    return false;
}

namespace {

// A text widget whose own copy of its selection should win over the row copy.
bool has_text_selection(QWidget* widget) {
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->hasSelectedText() && line->echoMode() == QLineEdit::Normal;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return plain->textCursor().hasSelection();
    if (auto* rich = qobject_cast<QTextEdit*>(widget))
        return rich->textCursor().hasSelection();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->hasSelectedText();
    return false;
}

} // namespace

bool WindowEvents::handle_copy_key(QObject* watched) {
    // The key reaches the filter once per receiver on its way up; decide at the first one.
    QWidget* focus = QApplication::focusWidget();
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || (focus && target != focus))
        return false;
    if (focus && app_.detail_->is_text(focus))
        return false;
    if (focus && has_text_selection(focus))
        return false;
    return app_.copy_selected();
}

} // namespace tarnwell::gui
