/*
 * Pins down how an OsmeroError record behaves: one error type, one message, and a multi-valued map
 * of extra details under integer keys. Setters return the record itself, so calls chain and later
 * ones build on earlier ones. Compile-time checks settle where set may be called, and the Qt Test
 * slots cover the contents at run time.
 */
#include <bvo/osmero/OsmeroError.h>

#include <QtTest>

#include <type_traits>
#include <utility>

using bvo::osmero::OsmeroError;

namespace {

// Falls back to false when the set call is ill-formed for T, because the failed substitution drops
// the specialization below. declval yields an lvalue for OsmeroError& and an rvalue for plain
// OsmeroError, which is how the two asserts tell a record from a temporary.
template <typename T, typename = void>
struct CanSetValue : std::false_type
{
};
template <typename T>
struct CanSetValue<T, std::void_t<decltype(std::declval<T>().set(OsmeroError::UrlValue, QVariant()))>>
    : std::true_type
{
};

// A value set on a copy that is thrown away at once (the one setError
// returns) would be lost without a word: that does not compile.
static_assert(CanSetValue<OsmeroError&>::value, "values are set on a record");
static_assert(!CanSetValue<OsmeroError>::value, "never on a temporary");

} // namespace

class tst_OsmeroError : public QObject
{
    Q_OBJECT

private slots:
    void defaultHoldsNoError()
    {
        const OsmeroError error;
        QCOMPARE(int(OsmeroError::UpdateErrorType(error)), 0);
        QVERIFY(error.message().isEmpty());
        QVERIFY(error.vars().isEmpty());
        QVERIFY2(!error.get(OsmeroError::UrlValue).isValid(), "a key without values gives an invalid variant");
    }

    void valuesAreNewestFirstPerKey()
    {
        OsmeroError error;
        error.set(OsmeroError::RequiredSpaceValue, quint64(10))
            .set(OsmeroError::UrlValue, QUrl(QStringLiteral("http://a/first")))
            .set(OsmeroError::UrlValue, QUrl(QStringLiteral("http://a/second")));

        QCOMPARE(error.get(OsmeroError::UrlValue).toUrl(), QUrl(QStringLiteral("http://a/second")));

        const auto vars = error.vars();
        QCOMPARE(vars.size(), 3);
        QList<int> keys;
        QList<QVariant> values;
        for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
            keys << it.key();
            values << it.value();
        }
        // Keys come out ascending, so both URLs (key 2) precede the space value (key 3) although
        // that was set first. The extra parentheses keep the commas in the braces from splitting
        // the macro arguments.
        QCOMPARE(keys, (QList<int>{2, 2, 3}));
        QCOMPARE(values.at(0).toUrl(), QUrl(QStringLiteral("http://a/second")));
        QCOMPARE(values.at(1).toUrl(), QUrl(QStringLiteral("http://a/first")));
        QCOMPARE(values.at(2).toULongLong(), quint64(10));
    }

    void settingTypeKeepsValues()
    {
        OsmeroError error(OsmeroError::DownloadError, QStringLiteral("Download error"));
        error.set(OsmeroError::RequiredSpaceValue, quint64(4096));
        // Replaces type and message only; the 4096 stored before must survive. The address check
        // proves that set returns the same record and not a copy.
        OsmeroError& same = error.set(OsmeroError::NotEnoughDiskSpace, QStringLiteral("Not enough space on disk to update"));

        QCOMPARE(&same, &error);
        QCOMPARE(OsmeroError::UpdateErrorType(error), OsmeroError::NotEnoughDiskSpace);
        QCOMPARE(error.message(), QStringLiteral("Not enough space on disk to update"));
        QCOMPARE(error.get(OsmeroError::RequiredSpaceValue).toULongLong(), quint64(4096));
    }
};

QTEST_GUILESS_MAIN(tst_OsmeroError)
#include "tst_OsmeroError.moc"
