/*
 * Keeps one tuning choice in step between the Instrument menu, the engine and the stored
 * preferences. A picked item copies the choice in force, changes its own part and goes through
 * choose to apply, which makes the temperament first and touches the engine and choice_ only once
 * that has worked. The marks in the menus are then set again from choice_, whether the new choice
 * was taken or refused. Building the menus tells the engine nothing, so a first apply has to
 * follow. The functions ahead of the class read, store and realise a choice without any menu.
 */
#include "programs/zarvio/TuningMenus.h"

#include "analysis/Transposition.h"
#include "common/ErrorCodes.h"
#include "common/PrintableText.h"
#include "platform/posix/DesktopPreferences.h"
#include "platform/posix/WholeFile.h"
#include "platform/qt/MainWindow.h"

#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <cstdio>

namespace zarvio {

// ---------------------------------------------------------------- the remembered choice

TuningChoice ReadTuningChoice(const platform::DesktopPreferences& preferences)
{
    TuningChoice choice;
    // An unknown key leaves the default kind in place, just as a missing one does.
    if (const auto key = preferences.text(platform::kPrefTemperament)) {
        if (const auto kind = analysis::TemperamentFromKey(*key))
            choice.kind = *kind;
    }
    choice.tonic =
        preferences.integer(platform::kPrefTonic, 0, analysis::kPitchClasses - 1).value_or(0);
    choice.scalaPath = preferences.text(platform::kPrefScalaFile).value_or("");
    // Scala without a file could only fail in MakeChosenTemperament, so it is read as equal
    // temperament.
    if (choice.kind == analysis::TemperamentKind::Scala && choice.scalaPath.empty())
        choice.kind = analysis::TemperamentKind::Equal;
    if (const auto key = preferences.text(platform::kPrefTransposition)) {
        if (const auto transposition = analysis::TranspositionFromKey(*key))
            choice.transposition = (*transposition)->semitones;
    }
    return choice;
}

void StoreTuningChoice(platform::DesktopPreferences& preferences, const TuningChoice& choice)
{
    // Removing the entry also clears an earlier choice: going from tonic 7 back to 0 must not
    // leave the 7 for the next run to read.
    if (choice.kind == analysis::TemperamentKind::Equal)
        preferences.remove(platform::kPrefTemperament);
    else
        preferences.setText(platform::kPrefTemperament, analysis::NameOf(choice.kind).key);
    if (choice.tonic == 0)
        preferences.remove(platform::kPrefTonic);
    else
        preferences.setInteger(platform::kPrefTonic, choice.tonic);
    // The file stays named after another temperament is chosen, so that the menu still offers it.
    if (!choice.scalaPath.empty())
        preferences.setText(platform::kPrefScalaFile, choice.scalaPath);
    if (choice.transposition == 0)
        preferences.remove(platform::kPrefTransposition);
    else
        preferences.setText(platform::kPrefTransposition,
                            analysis::TranspositionOf(choice.transposition).key);
}

int MakeChosenTemperament(const TuningChoice& choice, analysis::Temperament& temperament,
                          std::string& why)
{
    // The built-in kinds touch no file and cannot fail; a scalaPath kept from earlier is ignored.
    if (choice.kind != analysis::TemperamentKind::Scala) {
        temperament = analysis::BuiltInTemperament(choice.kind, choice.tonic);
        return common::kOk;
    }
    std::string text;
    // The limit keeps a huge file picked by mistake from being read whole. Whatever the read's own
    // code was, the caller gets kErrFile, with the detail in why.
    if (platform::ReadBoundedFile(choice.scalaPath, analysis::kMaxScalaBytes, text, why) != 0)
        return common::kErrFile;
    const analysis::ScalaScale scale = analysis::ParseScala(text);
    if (scale.code != common::kOk) {
        why = scale.error;
        return scale.code;
    }
    // Assigned only after the reading and parsing have worked, so the early returns leave the
    // caller's temperament as it was.
    temperament =
        analysis::MakeTemperament(analysis::TemperamentKind::Scala, scale.degrees, choice.tonic);
    return common::kOk;
}

// ---------------------------------------------------------------- the menus

namespace {

// The group is exclusive, as QActionGroup is by default: checking one action unchecks the others
// in it.
QAction* AddChoice(QMenu* menu, QActionGroup* group, const QString& text)
{
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setActionGroup(group);
    return action;
}

// "/scales/a&b.scl" gives "Scala: a&&b.scl", which the menu draws with a single '&'.
QString FileLabel(const std::string& path)
{
    // A '&' in the name is shown, not taken for a mnemonic.
    return QStringLiteral("Scala: ") + QFileInfo(QString::fromLocal8Bit(path.c_str()))
                                           .fileName()
                                           .replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

TuningMenus::TuningMenus(platform::MainWindow& window, app::TunerEngine& engine,
                         platform::DesktopPreferences* preferences)
    : QObject(&window), window_(window), engine_(engine), preferences_(preferences)
{
    QMenu* instrument = window.menu(platform::MainWindow::MenuId::Instrument);
    instrument->addSeparator();

    // 1. Temperament: the kinds, the tonic, the scale file.
    temperamentMenu_ = instrument->addMenu(QStringLiteral("&Temperament"));
    temperamentMenu_->setObjectName(QStringLiteral("temperamentMenu"));
    auto* kinds = new QActionGroup(temperamentMenu_);
    for (const analysis::TemperamentName& n : analysis::TemperamentNames()) {
        // Left out here because the loaded file gets its own entry below, in the same group, so
        // that it and the built-in kinds exclude each other.
        if (n.kind == analysis::TemperamentKind::Scala)
            continue;
        QAction* action = AddChoice(temperamentMenu_, kinds, QString::fromUtf8(n.name));
        action->setData(static_cast<int>(n.kind));
        // The signal is triggered, not toggled: setChecked does not emit it, so check can set the
        // marks without starting another choose.
        connect(action, &QAction::triggered, this, [this, kind = n.kind] {
            // A copy is changed, never choice_ itself, so a refused choice leaves the one in force
            // intact.
            TuningChoice next = choice_;
            next.kind = kind;
            choose(next);
        });
    }
    scalaEntry_ = AddChoice(temperamentMenu_, kinds, QString());
    // Hidden until check finds a scale file in the choice.
    scalaEntry_->setVisible(false);
    connect(scalaEntry_, &QAction::triggered, this, [this] {
        TuningChoice next = choice_;
        // The path is already in the choice. The file is read again each time, also when only the
        // tonic or the transposition changes while Scala is on, so a file deleted meanwhile makes
        // those changes fail too.
        next.kind = analysis::TemperamentKind::Scala;
        choose(next);
    });
    temperamentMenu_->addSeparator();
    tonicMenu_ = temperamentMenu_->addMenu(QStringLiteral("T&onic"));
    tonicMenu_->setObjectName(QStringLiteral("tonicMenu"));
    auto* tonics = new QActionGroup(tonicMenu_);
    for (int pc = 0; pc < analysis::kPitchClasses; ++pc) {
        QAction* action =
            AddChoice(tonicMenu_, tonics, QString::fromLatin1(analysis::PitchClassName(pc)));
        // check compares this number with the choice to find the item to mark.
        action->setData(pc);
        connect(action, &QAction::triggered, this, [this, pc] {
            TuningChoice next = choice_;
            next.tonic = pc;
            choose(next);
        });
    }
    temperamentMenu_->addSeparator();
    // Not checkable, which is how check tells it from the temperaments.
    connect(temperamentMenu_->addAction(QStringLiteral("&Load Scala file\u2026")),
            &QAction::triggered, this, [this] { askForScalaFile(); });

    // 2. Transpose.
    transposeMenu_ = instrument->addMenu(QStringLiteral("T&ranspose"));
    transposeMenu_->setObjectName(QStringLiteral("transposeMenu"));
    auto* keys = new QActionGroup(transposeMenu_);
    for (const analysis::Transposition& t : analysis::Transpositions()) {
        QAction* action = AddChoice(transposeMenu_, keys, QString::fromUtf8(t.menuName));
        action->setData(t.semitones);
        connect(action, &QAction::triggered, this, [this, semitones = t.semitones] {
            TuningChoice next = choice_;
            next.transposition = semitones;
            choose(next);
        });
    }
    // The bar sizes its own menus' text with the window's scale; the submenus follow it.
    for (QMenu* sub : {temperamentMenu_, tonicMenu_, transposeMenu_}) {
        // The font is copied at each opening, so a change of the window's scale is followed
        // without a signal for it.
        connect(sub, &QMenu::aboutToShow, sub,
                [sub, instrument] { sub->setFont(instrument->font()); });
    }
    // Marks the defaults of a fresh TuningChoice until apply brings another.
    check();
}

TuningMenus::~TuningMenus() = default;

int TuningMenus::apply(const TuningChoice& choice, Remember remember)
{
    analysis::Temperament temperament;
    // Emptied first, so that after a success no older message is left.
    lastError_.clear();
    if (const int code = MakeChosenTemperament(choice, temperament, lastError_);
        code != common::kOk) {
        // Qt has checked the clicked item before triggered arrives, so the mark has to be moved
        // back.
        check(); // the menus show the choice still in force, not the one refused
        return code;
    }
    choice_ = choice;
    engine_.setTemperament(temperament);
    engine_.setTransposition(choice.transposition);
    check();
    // Saved only after the engine has the new tuning. A failed save is printed and no more: the
    // choice holds for this run and the code is still kOk.
    if (remember == Remember::Yes && preferences_) {
        StoreTuningChoice(*preferences_, choice_);
        if (preferences_->save() != 0)
            std::fprintf(stderr, "zarvio: cannot write the desktop preferences\n");
    }
    return common::kOk;
}

int TuningMenus::choose(const TuningChoice& choice)
{
    const int code = apply(choice, Remember::Yes);
    if (code != common::kOk) {
        // Only a Scala choice can be refused, so the text can always speak of the scale file.
        const std::string text = "The scale file " + common::PrintableText(choice.scalaPath) +
                                 " cannot be used: " + common::PrintableText(lastError_) +
                                 ".\n\nThe temperament is unchanged.";
        window_.warningBox("Scala file", text.c_str());
    }
    return code;
}

int TuningMenus::loadScalaFile(const std::string& path)
{
    // The tonic and the transposition in force carry over to the new file.
    TuningChoice next = choice_;
    next.kind = analysis::TemperamentKind::Scala;
    next.scalaPath = path;
    return choose(next);
}

void TuningMenus::askForScalaFile()
{
    // Opens in the folder of the last scale file; with none, an empty start leaves the folder to
    // Qt.
    const QString start =
        choice_.scalaPath.empty()
            ? QString()
            : QFileInfo(QString::fromLocal8Bit(choice_.scalaPath.c_str())).absolutePath();
    const QString path =
        QFileDialog::getOpenFileName(&window_, QStringLiteral("Load Scala file"), start,
                                     QStringLiteral("Scala scales (*.scl);;All files (*)"));
    // An empty path means the dialog was cancelled. The name goes back to local 8-bit text, the
    // form the other functions here expect in scalaPath.
    if (!path.isEmpty())
        loadScalaFile(path.toLocal8Bit().toStdString());
}

void TuningMenus::check()
{
    const bool onScala = choice_.kind == analysis::TemperamentKind::Scala;
    for (QAction* action : temperamentMenu_->actions()) {
        // Separators, the Tonic submenu and the load item are not checkable and are passed over.
        // The Scala entry carries no data, which would read as 0 and could match a kind, so it is
        // set apart below.
        if (action->isCheckable() && action != scalaEntry_)
            action->setChecked(!onScala &&
                               action->data().toInt() == static_cast<int>(choice_.kind));
    }
    // Goes by the path and not the kind, so the file stays on offer while another temperament is
    // on.
    scalaEntry_->setVisible(!choice_.scalaPath.empty());
    scalaEntry_->setText(FileLabel(choice_.scalaPath));
    scalaEntry_->setChecked(onScala);
    // These two menus hold nothing but choices with data, so no item needs skipping.
    for (QAction* action : tonicMenu_->actions())
        action->setChecked(action->data().toInt() == choice_.tonic);
    for (QAction* action : transposeMenu_->actions())
        action->setChecked(action->data().toInt() == choice_.transposition);
}

} // namespace zarvio
