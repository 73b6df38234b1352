// Start-up, style, menus, layout, shortcuts, language switch and closing of the main window.

#include "gui/tarnwell_app.hpp"
#include "gui/window_events.hpp"
#include "localization/catalogue.hpp"
#include "presentation/preferences.hpp"
#include "presentation/progress.hpp"
#include "runtime/app_paths.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyleFactory>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwell::gui {

namespace {

constexpr int MIN_BODY_WIDTH = 1180;

QLabel* styled_label(const QString& text, const QFont& font, const char* colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    return label;
}

QFont title_font() {
    return ui_font(22, QFont::DemiBold);
}
QFont subtitle_font() {
    return ui_font(10);
}
QFont metric_font() {
    return ui_font(11, QFont::DemiBold);
}

// Columns that do not fit are cut off at the right edge: the view never scrolls sideways, neither
// to show a clicked cell of a partly visible column nor for the arrow keys or a sideways wheel, so
// the first columns stay in place and the totals stay under their headings.
void keep_left_edge(QAbstractScrollArea* view) {
    QScrollBar* bar = view->horizontalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, view, [bar](int minimum, int maximum) {
        if (minimum != 0 || maximum != 0)
            bar->setRange(0, 0);
    });
    bar->setRange(0, 0);
}

} // namespace

TarnwellApp::TarnwellApp(QMainWindow* root_window, bool refresh_first, std::shared_ptr<Dialogs> d)
    : root(root_window)
    , dialogs(d ? std::move(d) : std::make_shared<Dialogs>())
    , mailbox(std::make_shared<Mailbox>(root_window)) {
    // 1-2
    root->resize(1580, 860);
    root->setMinimumSize(980, 650);
    // 3-4
    const auto preferences
        = presentation::load_table_preferences(presentation::table_preferences_path());
    const auto layout = presentation::restore_table_layout(preferences);
    language = layout.language ? *layout.language : localization::detect_system_language();
    COLUMNS = localization::columns(language);
    language_var = language;
    // 5
    root->setWindowTitle(_t("app_title") + " " + qs(std::string(runtime::PROGRAM_VERSION)));
    // 6-8
    column_order = layout.order;
    column_visibility = layout.visible;
    column_wrap = layout.wrapped;
    stored_widths = layout.widths;
    stored_detail_sash = layout.detail_sash;
    // 9
    detail_wrap = true;
    status_var.set(_t("ready"));
    stats_var.set(_t("data_preparing"));
    progress_message_var.set(_t("first_load"));
    progress_percent_var.set("0 %");
    progress_time_var.set(_t("eta_pending"));
    _progress_started = std::chrono::steady_clock::now();
    // 10
    events_ = new WindowEvents(*this);
    root->installEventFilter(events_);
    qApp->installEventFilter(events_);
    _configure_style();
    _set_icon();
    _connect_columns();
    _connect_exports();
    _connect_help();
    _connect_website();
    _connect_live();
    _connect_maintenance();
    _connect_shrink();
    _build_menu();
    _build_layout();
    _bind_shortcuts();
    // 11-12
    _start_update_policy(refresh_first);
}

TarnwellApp::~TarnwellApp() {
    _stop_live();
    mailbox->close();
    if (scan_cancel)
        scan_cancel->store(true);
    if (qApp && events_)
        qApp->removeEventFilter(events_);
    delete events_;
}

QString TarnwellApp::_t(
    const std::string& key, const std::map<std::string, std::string>& values) const {
    return qs(localization::tr(language, key, values));
}

void TarnwellApp::_configure_style() {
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
    root->setStyleSheet(QStringLiteral("QMainWindow { background: #f8fafc; }"));
}

void TarnwellApp::_set_icon() {
    const auto icon_path = runtime::resource_path("assets", "tarnwell.ico");
    if (!QFile::exists(QString::fromStdU16String(icon_path.u16string())))
        return;
    QIcon icon(QString::fromStdU16String(icon_path.u16string()));
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

void TarnwellApp::_build_menu() {
    auto* bar = new QMenuBar(root);
    auto command = [this](QMenu* menu, const std::string& key, std::function<void()> action) {
        QAction* entry = menu->addAction(_t(key));
        QObject::connect(entry, &QAction::triggered, root, [action = std::move(action)] {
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

    QMenu* file = bar->addMenu(_t("file"));
    command(file, "refresh", [this] { refresh(true); });
    command(file, "export_all", hook(hooks.export_all));
    command(file, "shrink_selected", hook(hooks.shrink));
    command(file, "compact_selected", hook(hooks.compact));
    file->addSeparator();
    command(file, "open_site", hook(hooks.open_website));
    // Beside the fixed text catalogue: the usage view is an addition of this program's own.
    QAction* usage_entry = file->addAction(language_var == "de"
            ? QStringLiteral("Nutzung und Kosten im Browser öffnen")
            : QStringLiteral("Open usage and cost in the browser"));
    usage_entry->setObjectName(QStringLiteral("open_usage"));
    QObject::connect(usage_entry, &QAction::triggered, root, hook(hooks.open_usage));
    QAction* limits_entry = command(file, "open_limits", hook(hooks.open_limits));
    limits_entry->setObjectName(QStringLiteral("open_limits"));
    file->addSeparator();
    command(file, "exit", [this] { close(); });

    QMenu* view = bar->addMenu(_t("view"));
    column_actions.clear();
    for (const auto& column : COLUMNS) {
        QAction* entry = view->addAction(qs(column.label));
        entry->setCheckable(true);
        entry->setChecked(column_visibility[column.name]);
        const std::string name = column.name;
        QObject::connect(entry, &QAction::toggled, root, [this, name](bool on) {
            if (column_visibility[name] == on)
                return;
            column_visibility[name] = on;
            apply_column_visibility();
        });
        column_actions[name] = entry;
    }
    view->addSeparator();
    wrap_detail_action = view->addAction(_t("wrap_detail"));
    wrap_detail_action->setCheckable(true);
    wrap_detail_action->setChecked(detail_wrap);
    QObject::connect(wrap_detail_action, &QAction::toggled, root, [this](bool on) {
        detail_wrap = on;
        apply_wrap();
    });
    command(view, "optimize_widths", hook(hooks.optimize_widths));
    QMenu* wrap_all = view->addMenu(_t("wrap_all"));
    command(wrap_all, "wrap_on", [this] {
        if (hooks.set_all_column_wrap)
            hooks.set_all_column_wrap(true);
    });
    command(wrap_all, "wrap_off", [this] {
        if (hooks.set_all_column_wrap)
            hooks.set_all_column_wrap(false);
    });
    command(view, "reset_columns", hook(hooks.reset_columns));
    view->addSeparator();
    live_action = view->addAction(_t("live"));
    live_action->setObjectName(QStringLiteral("live"));
    live_action->setCheckable(true);
    live_action->setChecked(live());
    QObject::connect(live_action, &QAction::toggled, root, [this](bool on) { set_live(on); });

    QMenu* lang = bar->addMenu(_t("language"));
    auto* group = new QActionGroup(lang);
    group->setExclusive(true);
    for (const auto& [key, code] :
        { std::pair { "german", "de" }, std::pair { "english", "en" } }) {
        QAction* entry = lang->addAction(_t(key));
        entry->setCheckable(true);
        entry->setChecked(language_var == code);
        group->addAction(entry);
        const std::string target = code;
        QObject::connect(entry, &QAction::triggered, root, [this, target] {
            // Switching from inside the menu's own signal: rebuild once the menu has closed.
            QTimer::singleShot(0, root, [this, target] { change_language(target); });
        });
    }

    QMenu* help = bar->addMenu(_t("help"));
    command(help, "help", hook(hooks.show_help));
    command(help, "shrink", hook(hooks.shrink));
    command(help, "about", hook(hooks.show_about));
    // Beside the fixed text catalogue, as the usage entry above.
    QAction* licences_entry = help->addAction(
        language_var == "de" ? QStringLiteral("Lizenzen") : QStringLiteral("Licences"));
    licences_entry->setObjectName(QStringLiteral("show_licences"));
    QObject::connect(licences_entry, &QAction::triggered, root, [this] { show_licences(); });
    command(help, "site", hook(hooks.open_website));

    for (QMenu* menu : { file, view, lang, help })
        menu->setTearOffEnabled(false);
    // The rate limits at the menu bar's right end: always in sight, and nothing of the window's
    // layout moves for it.
    limits_label = new QLabel(bar);
    limits_label->setObjectName(QStringLiteral("limits_line"));
    limits_label->setContentsMargins(8, 0, 10, 0);
    if (limits) {
        const std::string line = usage::limits_line(*limits,
            std::chrono::duration_cast<std::chrono::seconds>(runtime::now_utc().utc.time_since_epoch()).count(),
            language);
        limits_label->setText(qs(line));
        limits_label->setVisible(!line.empty());
    } else {
        limits_label->setVisible(false);
    }
    bar->setCornerWidget(limits_label, Qt::TopRightCorner);
    root->setMenuBar(bar);
}

QWidget* TarnwellApp::_build_header(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const auto logo_path = runtime::resource_path("assets", "tarnwell.png");
    QPixmap logo(QString::fromStdU16String(logo_path.u16string()));
    if (!logo.isNull()) {
        logo_image = new QLabel(header);
        logo_image->setPixmap(logo.scaled(std::max(1, logo.width() / 6),
            std::max(1, logo.height() / 6), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo_image->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        row->addWidget(logo_image, 0, Qt::AlignTop);
        row->addSpacing(14);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(styled_label(_t("app_title"), title_font(), "#172554", header));
    titles->addWidget(styled_label(_t("subtitle"), subtitle_font(), "#475569", header));
    titles->addStretch(1);
    row->addLayout(titles, 1);
    auto* metric = styled_label({}, metric_font(), "#1d4ed8", header);
    metric->setAlignment(Qt::AlignRight | Qt::AlignTop);
    stats_var.bind(metric);
    row->addWidget(metric, 0, Qt::AlignTop | Qt::AlignRight);
    return header;
}

QWidget* TarnwellApp::_build_controls(QWidget* parent) {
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

    auto button
        = [this, controls](QHBoxLayout* row, const std::string& key, const std::string& tip_key,
              std::function<void()> action, Tooltip** tip_out = nullptr) {
              auto* b = new QPushButton(_t(key), controls);
              b->setAutoDefault(false);
              auto* tip = new Tooltip(b, _t(tip_key));
              if (tip_out)
                  *tip_out = tip;
              QObject::connect(b, &QPushButton::clicked, root, [action = std::move(action)] {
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

    auto* search_label = new QLabel(_t("search"), controls);
    row1->addWidget(search_label);
    search_field = new QLineEdit(controls);
    search_field->setText(search_var);
    search_field->setMinimumWidth(
        search_field->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 34 + 12);
    search_field->setClearButtonEnabled(true);
    row1->addSpacing(0);
    row1->addWidget(search_field);
    row1->addSpacing(4);
    // Rebuilding the layout makes a new field; it gets its handler, while the text lives on in
    // search_var.
    QObject::connect(search_field, &QLineEdit::textChanged, root, [this](const QString& text) {
        search_var = text;
        apply_filter();
    });
    _search_trace_bound = true;

    refresh_button = button(row1, "refresh", "refresh_tip", [this] { refresh(true); });
    export_button = button(row1, "export", "export_tip", hook(hooks.export_menu));
    daily_button = button(row1, "daily_report", "daily_tip", hook(hooks.daily_report));
    shrink_button = button(row1, "shrink", "shrink_tip", hook(hooks.shrink));
    compact_button = button(row1, "compact", "compact_tip", hook(hooks.compact), &compact_tooltip);
    row1->addStretch(1);
    site_button = button(row1, "site", "site_tip", hook(hooks.open_website));

    unarchive_button = button(row2, "unarchive", "unarchive_tip", hook(hooks.unarchive));
    archive_button = button(row2, "archive_action", "archive_action_tip", hook(hooks.archive));
    columns_button = button(row2, "columns", "columns_tip", hook(hooks.show_columns));
    optimize_button = button(row2, "optimize", "optimize_tip", hook(hooks.optimize_widths));
    reset_button = button(row2, "reset", "reset_tip", hook(hooks.reset_columns));
    row2->addStretch(1);

    for (auto* b : { shrink_button.data(), compact_button.data(), unarchive_button.data(),
             archive_button.data() })
        b->setEnabled(false);
    return controls;
}

QWidget* TarnwellApp::_build_progress(QWidget* parent) {
    auto* area = new QFrame(parent);
    area->setObjectName("progressArea");
    area->setStyleSheet("#progressArea { background: #ffffff; border: 1px solid #dbe3ef; "
                        "border-radius: 4px; }");
    auto* grid = new QGridLayout(area);
    grid->setContentsMargins(10, 7, 10, 7);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(0);
    auto* message = styled_label({}, subtitle_font(), "#475569", area);
    progress_message_var.bind(message);
    auto* percent = styled_label({}, metric_font(), "#1d4ed8", area);
    percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    percent->setMinimumWidth(percent->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 8);
    progress_percent_var.bind(percent);
    progress_bar = new QProgressBar(area);
    progress_bar->setRange(0, 1000);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedHeight(14);
    _set_progress_value(progress_value);
    auto* time = new QLabel(area);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    progress_time_var.bind(time);
    grid->addWidget(message, 0, 0);
    grid->addWidget(percent, 0, 1);
    auto* bar_box = new QVBoxLayout;
    bar_box->setContentsMargins(0, 5, 0, 2);
    bar_box->addWidget(progress_bar);
    grid->addLayout(bar_box, 1, 0);
    grid->addWidget(time, 1, 1);
    grid->setColumnStretch(0, 1);
    new Tooltip(area, _t("progress_tip"));
    return area;
}

QWidget* TarnwellApp::_build_table(QWidget* parent) {
    auto* frame = new QWidget(parent);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(2);

    tree = new QTableView(frame);
    task_model = new TaskTableModel(tree);
    tree->setModel(task_model);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tree->setWordWrap(false);
    // Cells and headings are cut off at the edge; the only shortening mark is the wrap's own.
    tree->setTextElideMode(Qt::ElideNone);
    tree->setShowGrid(false);
    tree->setAlternatingRowColors(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->verticalHeader()->hide();
    tree->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tree->verticalHeader()->setMinimumSectionSize(10);
    auto* header = tree->horizontalHeader();
    header->setFont(ui_font(9, QFont::Bold));
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(54);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSortIndicatorShown(true);
    header->setDefaultAlignment(Qt::AlignTop | Qt::AlignLeft);
    header->setTextElideMode(Qt::ElideNone);

    summary_tree = new QTableView(frame);
    summary_model = new SummaryModel(summary_tree);
    summary_tree->setModel(summary_model);
    summary_tree->horizontalHeader()->hide();
    summary_tree->verticalHeader()->hide();
    summary_tree->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    summary_tree->verticalHeader()->setMinimumSectionSize(10);
    summary_tree->horizontalHeader()->setMinimumSectionSize(54);
    summary_tree->horizontalHeader()->setStretchLastSection(false);
    summary_tree->setFocusPolicy(Qt::NoFocus);
    summary_tree->setSelectionMode(QAbstractItemView::NoSelection);
    summary_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    summary_tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    summary_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    summary_tree->setShowGrid(false);
    summary_tree->setWordWrap(false);
    summary_tree->setTextElideMode(Qt::ElideNone);
    summary_tree->setFont(ui_font(9, QFont::DemiBold));
    summary_tree->setStyleSheet("QTableView { background: #e8eefb; color: #172554; "
                                "border: 1px solid #c7d2fe; }");

    for (int c = 0; c < static_cast<int>(COLUMNS.size()); ++c) {
        const auto& column = COLUMNS[static_cast<std::size_t>(c)];
        const int width = presentation::clamped_width(stored_widths, column.name, column.width);
        tree->setColumnWidth(c, width);
        summary_tree->setColumnWidth(c, width);
    }
    const auto displayed = presentation::displayed_columns(column_order, column_visibility);
    if (displayed.size() == 1 && displayed.front() == "title")
        column_visibility["title"] = true;
    _show_displayed_columns(displayed);
    // The menu was built before title may have been switched back on.
    _sync_column_checks();
    // Start-up heights until the first refill sets 24 or 42 px.
    _apply_row_heights(presentation::START_ROW_HEIGHT, presentation::START_SUMMARY_ROW_HEIGHT);
    keep_left_edge(tree);
    keep_left_edge(summary_tree);

    grid->addWidget(tree, 0, 0);
    // The totals line ends where the task table's scroll bar begins, so the columns line up.
    auto* summary_row = new QHBoxLayout;
    summary_row->setContentsMargins(0, 0, 0, 0);
    summary_row->addWidget(summary_tree);
    summary_row->addSpacing(tree->verticalScrollBar()->sizeHint().width());
    grid->addLayout(summary_row, 1, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);

    // Qt moves the arrow itself on every heading click, also on "Nr.", which does not sort: the
    // arrow is put back onto the real sort at once.
    _show_sort_indicator();
    QObject::connect(header, &QHeaderView::sortIndicatorChanged, root,
        [this](int, Qt::SortOrder) { _show_sort_indicator(); });
    QObject::connect(header, &QHeaderView::sectionClicked, root, [this](int logical) {
        if (logical < 0 || logical >= static_cast<int>(COLUMNS.size()))
            return;
        const auto& name = COLUMNS[static_cast<std::size_t>(logical)].name;
        if (name != "row_number")
            sort_by(name);
    });
    QObject::connect(
        header, &QHeaderView::sectionResized, root, [this](int logical, int, int size) {
            if (summary_tree)
                summary_tree->setColumnWidth(logical, size);
        });
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, root,
        [this] { update_detail(); });
    QObject::connect(tree, &QTableView::doubleClicked, root, [this] { update_detail(); });

    _apply_heading_layout();
    _attach_header_handlers();
    new Tooltip(summary_tree, _t("summary_tip"));
    return frame;
}

QWidget* TarnwellApp::_build_detail(QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(0, 12, 0, 0);
    box->setSpacing(4);
    auto* top = new QHBoxLayout;
    auto* title = styled_label(_t("details"), metric_font(), "#1d4ed8", panel);
    new Tooltip(title, _t("details_tip"));
    top->addWidget(title);
    top->addStretch(1);
    wrap_check = new QCheckBox(_t("wrap"), panel);
    wrap_check->setChecked(detail_wrap);
    new Tooltip(wrap_check, _t("wrap_tip"));
    QObject::connect(wrap_check, &QCheckBox::toggled, root, [this](bool on) {
        detail_wrap = on;
        apply_wrap();
    });
    top->addWidget(wrap_check);
    box->addLayout(top);
    detail = new QPlainTextEdit(panel);
    detail->setReadOnly(true);
    detail->setFont(mono_font(9));
    // A word longer than the line (a long path) breaks anywhere rather than running past the edge.
    detail->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    detail->setMinimumHeight(detail->fontMetrics().lineSpacing() * 3);
    box->addWidget(detail, 1);
    apply_wrap();
    return panel;
}

void TarnwellApp::_build_layout() {
    auto* outer = new QScrollArea;
    canvas = outer;
    outer->setFrameShape(QFrame::NoFrame);
    outer->setWidgetResizable(true);
    outer->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->setStyleSheet("QScrollArea { background: #f8fafc; }");

    body = new QWidget;
    body->setObjectName("body");
    body->setStyleSheet("#body { background: #f8fafc; }");
    body->setMinimumWidth(MIN_BODY_WIDTH);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(0);

    column->addWidget(_build_header(body));
    column->addSpacing(14);
    column->addWidget(_build_controls(body));
    column->addSpacing(10);
    column->addWidget(_build_progress(body));
    column->addSpacing(10);

    content_pane = new QSplitter(Qt::Vertical, body);
    content_pane->setChildrenCollapsible(false);
    content_pane->setMinimumHeight(240);
    content_pane->addWidget(_build_table(content_pane));
    content_pane->addWidget(_build_detail(content_pane));
    content_pane->setStretchFactor(0, 5);
    content_pane->setStretchFactor(1, 1);
    content_pane->setSizes({ 470, 120 });
    column->addWidget(content_pane, 1);

    column->addSpacing(8);
    status_label = new QLabel(body);
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_var.bind(status_label);
    column->addWidget(status_label);

    outer->setWidget(body);
    root->setCentralWidget(outer);

    _detail_sash_placed = false;
    QTimer::singleShot(200, root, [this] { _restore_detail_sash(); });
}

void TarnwellApp::_restore_detail_sash() {
    if (!content_pane)
        return;
    const int height = content_pane->height();
    const int maximum = std::max(160, height - 90);
    const int position = std::min(maximum, std::max(120, stored_detail_sash));
    content_pane->setSizes(
        { position, std::max(0, height - position - content_pane->handleWidth()) });
    _detail_sash_placed = true;
}

int TarnwellApp::_detail_sash() const {
    // Until the divider is placed the new pane holds placeholder sizes, not the user's position.
    if (content_pane && _detail_sash_placed && !content_pane->sizes().isEmpty())
        return content_pane->sizes().front();
    return stored_detail_sash;
}

void TarnwellApp::_bind_shortcuts() {
    auto* refresh_key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), root);
    refresh_key->setContext(Qt::ApplicationShortcut);
    QObject::connect(refresh_key, &QShortcut::activated, root, [this] { refresh(true); });
    auto* help_key = new QShortcut(QKeySequence(Qt::Key_F1), root);
    help_key->setContext(Qt::ApplicationShortcut);
    QObject::connect(help_key, &QShortcut::activated, root, [this] {
        if (hooks.show_help)
            hooks.show_help();
    });
    // Ctrl+C goes through the application-wide event filter (WindowEvents), which decides whether
    // the focused text widget or the row copy gets it.
}

void TarnwellApp::change_language(const std::string& requested) {
    const std::string target = localization::normalize_language(requested);
    if (target == language)
        return;
    _save_table_preferences();
    if (tree) {
        for (const auto& column : COLUMNS)
            stored_widths[column.name] = _column_width(column.name);
    }
    stored_detail_sash = _detail_sash();

    _close_help_windows();
    language = target;
    language_var = target;
    COLUMNS = localization::columns(language);
    root->setWindowTitle(_t("app_title") + " " + qs(std::string(runtime::PROGRAM_VERSION)));

    status_var.set(_t("ready"));
    progress_message_var.set(_t(result ? "scan_complete" : "first_load"));
    if (result) {
        // The duration last shown, not the time since that operation began.
        const double duration = _last_duration
            ? *_last_duration
            : std::chrono::duration<double>(std::chrono::steady_clock::now() - _progress_started)
                  .count();
        _show_duration_end(duration);
    } else {
        progress_time_var.set(_t("eta_pending"));
    }

    // Old menu bar and layout go away once control is back in the event loop; column choosers of
    // the old language close.
    _close_column_choosers();
    _build_menu();
    _build_layout();
    _set_button_states_for_busy();
    apply_column_visibility();
    apply_filter();
    _save_table_preferences();
}

bool TarnwellApp::close() {
    if (_compaction_active) {
        dialogs->warning(root, _t("close_blocked_title"), _t("close_blocked_compaction"));
        return false;
    }
    if (_archive_active) {
        dialogs->warning(root, _t("close_blocked_title"), _t("close_blocked_archive"));
        return false;
    }
    if (hooks.stop_website)
        hooks.stop_website();
    _close_help_windows();
    closing_ = true;
    root->close();
    return true;
}

// ---------------------------------------------------------------- events

WindowEvents::WindowEvents(TarnwellApp& app)
    : app_(app) { }

bool WindowEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched == app_.root && event->type() == QEvent::Close) {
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
    if (focus && focus == app_.detail)
        return false;
    if (focus && has_text_selection(focus))
        return false;
    return app_.copy_selected();
}

} // namespace tarnwell::gui
