#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

// The engine's subsystems are the folders directly below src/. Each may use
// the ones it is built on, never the reverse: the update process builds on
// the local project, the remote side and the packs, and none of them may
// reach back into it. The engine root and the shared value types at the top
// of src/ join every subsystem and stay out of the graph.
class tst_IncludeGraph : public QObject
{
    Q_OBJECT

private:
    using Graph = QHash<QString, QSet<QString>>;

    const QString m_sources = QStringLiteral(TEST_SOURCE_DIR "/..");

    // The subsystem of a file below src/, empty for the top of src/.
    QString subsystemOf(const QString& relativePath) const
    {
        const int slash = relativePath.indexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : relativePath.left(slash);
    }

    Graph includeGraph() const
    {
        QHash<QString, QString> homeOfSource; // source base name -> subsystem
        QStringList files;
        QDirIterator it(m_sources, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = QDir(m_sources).relativeFilePath(it.next());
            if (relative.contains(QLatin1String("tests/")))
                continue;
            files << relative;
            if (relative.endsWith(QLatin1String(".cpp")))
                homeOfSource.insert(it.fileInfo().completeBaseName(), subsystemOf(relative));
        }

        // A public header belongs to the subsystem that implements it.
        static const QRegularExpression include(QStringLiteral("^#include [\"<]([^\">]+)[\">]"),
                                                QRegularExpression::MultilineOption);
        Graph graph;
        for (const QString& relative : qAsConst(files)) {
            const QString from = subsystemOf(relative);
            if (from.isEmpty())
                continue;
            QFile file(m_sources + QLatin1Char('/') + relative);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            auto matches = include.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext()) {
                const QString path = matches.next().captured(1);
                QString to;
                if (path.startsWith(QLatin1String("bvo/osmero/")))
                    to = homeOfSource.value(QFileInfo(path).completeBaseName());
                else if (QFile::exists(m_sources + QLatin1Char('/') + path))
                    to = subsystemOf(path);
                if (!to.isEmpty() && to != from)
                    graph[from].insert(to);
            }
        }
        return graph;
    }

    // A cycle through `node`, as the list of its subsystems, or none.
    static QStringList cycleFrom(const Graph& graph, const QString& node, QStringList& path,
                                 QSet<QString>& finished)
    {
        if (path.contains(node))
            return path.mid(path.indexOf(node)) << node;
        if (finished.contains(node))
            return {};
        path << node;
        QStringList next = graph.value(node).values();
        next.sort();
        for (const QString& to : qAsConst(next)) {
            const QStringList cycle = cycleFrom(graph, to, path, finished);
            if (!cycle.isEmpty())
                return cycle;
        }
        path.removeLast();
        finished.insert(node);
        return {};
    }

private slots:
    void theGraphIsRead()
    {
        const Graph graph = includeGraph();
        QVERIFY2(graph.value(QStringLiteral("remote")).contains(QStringLiteral("local")),
                 "the remote side uses the node flags of the local project");
    }

    void subsystemsFormNoCycle()
    {
        const Graph graph = includeGraph();
        QStringList nodes = graph.keys();
        nodes.sort();
        QSet<QString> finished;
        for (const QString& node : qAsConst(nodes)) {
            QStringList path;
            const QStringList cycle = cycleFrom(graph, node, path, finished);
            QVERIFY2(cycle.isEmpty(), qPrintable(cycle.join(QLatin1String(" -> "))));
        }
    }

    void theLocalProjectDoesNotUseTheUpdateProcess()
    {
        QVERIFY(!includeGraph().value(QStringLiteral("local")).contains(QStringLiteral("update")));
    }
};

QTEST_GUILESS_MAIN(tst_IncludeGraph)
#include "tst_IncludeGraph.moc"
