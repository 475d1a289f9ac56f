#pragma once

#include <functional>
#include <QList>
#include <QObject>
#include <QStringList>

class TFileListView;
class TPlayabilityChecker;

// Adds files to the list as the open dialog's picks are added: a ".wav" is
// left out without a word, each other file is tested with the playability
// test off the GUI thread (the window keeps painting and answering), and a
// playable one becomes a row, in order. Files that arrive while others are
// tested wait behind them.
//
// A file that cannot be played gets the box "The File format is
// unsupported by your system!" each; files handed over by another start of
// the program (the command line, "Open with", thousands from a file manager)
// get one box that names how many and the first few, once the last of them
// is tested, when there are more than UnsupportedBoxesAtMost.
//
// GUI thread only.
class TFileAdder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFileAdder)

public:
    static constexpr int UnsupportedBoxesAtMost = 5;

    // `refuse` is asked first: true when nothing may be added now (it has
    // told the user why).
    TFileAdder(TFileListView &list, std::function<bool()> refuse, QObject *parent = nullptr);

    void Add(const QStringList &paths);
    void AddHandedOver(const QStringList &paths);
    // True while files wait to be tested or added.
    bool IsAdding() const;
    // Drops what waits and the test under way (the window closes).
    void Cancel();

Q_SIGNALS:
    // A row for `path` has been added.
    void Added(const QString &path);

private:
    struct TFileToAdd
    {
        QString Path;
        // The hand-over it came with; 0: the dialog's picks, a drop.
        int HandOver = 0;
    };
    void Queue(const QStringList &paths, int handOver);
    void AddNext();
    void Checked(const QString &path, bool playable);
    void ShowUnsupported(const QStringList &paths);

    TFileListView &m_list;
    std::function<bool()> m_refuse;
    TPlayabilityChecker *m_checker = nullptr;
    QList<TFileToAdd> m_waiting;
    QString m_tested;
    int m_testedHandOver = 0;
    int m_handOvers = 0;
    // The files of the hand-over being tested that cannot be played.
    QStringList m_unsupported;
};

// The first `count` of `names`, one a line, and how many more there are.
QString FewOf(const QStringList &names, int count);
