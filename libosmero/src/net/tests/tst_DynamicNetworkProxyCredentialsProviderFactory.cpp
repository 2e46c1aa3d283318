/*
 * Checks the process-wide holder that passes a request for proxy credentials to whichever provider
 * is registered. The tests register stack objects by address, ask through getCredentials(), and
 * look at the answer, the authenticator and the call counts. As the holder outlives each test,
 * cleanup() empties it after every one of them.
 */
#include <bvo/osmero/AbstractDynamicNetworkProxyCredentialsProvider.h>
#include <bvo/osmero/DynamicNetworkProxyCredentialsProviderFactory.h>

#include <QAuthenticator>
#include <QNetworkProxy>
#include <QTest>

using bvo::osmero::AbstractDynamicNetworkProxyCredentialsProvider;
using bvo::osmero::DynamicNetworkProxyCredentialsProviderFactory;

namespace {

class Provider : public AbstractDynamicNetworkProxyCredentialsProvider
{
public:
    Provider(const QString& user, bool answer) : m_user(user), m_answer(answer) {}
    bool getCredentials(const QNetworkProxy&, QAuthenticator* authenticator, void* context) override
    {
        // Counted before the answer is chosen, so a refusal counts as a call too.
        ++calls;
        lastContext = context;
        // The authenticator is touched only when the provider answers; a refusal leaves it as it
        // came.
        if (m_answer)
            authenticator->setUser(m_user);
        return m_answer;
    }
    int calls = 0;
    void* lastContext = nullptr;

private:
    QString m_user;
    bool m_answer;
};

// A plug-in's provider: a QObject that declares the interface.
class PluginProvider : public QObject, public AbstractDynamicNetworkProxyCredentialsProvider
{
    Q_OBJECT
    Q_INTERFACES(bvo::osmero::AbstractDynamicNetworkProxyCredentialsProvider)
public:
    bool getCredentials(const QNetworkProxy&, QAuthenticator*, void*) override { return false; }
};

} // namespace

class tst_DynamicNetworkProxyCredentialsProviderFactory : public QObject
{
    Q_OBJECT

private slots:
    // Runs even when a check fails and the test returns early, so the holder does not keep the
    // address of a provider whose stack frame is gone.
    void cleanup() { DynamicNetworkProxyCredentialsProviderFactory::instance()->setProvider(nullptr); }

    void pluginProviderAnswersQobjectCast()
    {
        PluginProvider provider;
        QObject* object = &provider;
        // The interface is the second base class, so its address inside the object differs from
        // that of the QObject. The cast has to yield the adjusted address, not just a non-null
        // one.
        QCOMPARE(qobject_cast<AbstractDynamicNetworkProxyCredentialsProvider*>(object),
                 static_cast<AbstractDynamicNetworkProxyCredentialsProvider*>(&provider));
        // inherits() also answers to the identifier an interface was declared with. The text here
        // lacks the bvo:: of the C++ name, so changing that identifier breaks this line.
        QVERIFY(object->inherits("osmero::AbstractDynamicNetworkProxyCredentialsProvider"));
        QObject plain;
        QVERIFY(!qobject_cast<AbstractDynamicNetworkProxyCredentialsProvider*>(&plain));
    }

    void oneHolderPerProcess()
    {
        QCOMPARE(DynamicNetworkProxyCredentialsProviderFactory::instance(),
                 DynamicNetworkProxyCredentialsProviderFactory::instance());
    }

    void noProviderAnswersFalse()
    {
        QAuthenticator authenticator;
        QVERIFY(!DynamicNetworkProxyCredentialsProviderFactory::instance()->getCredentials(QNetworkProxy(),
                                                                                           &authenticator, nullptr));
        QVERIFY(authenticator.user().isEmpty());
    }

    void registeredProviderIsAsked()
    {
        auto* holder = DynamicNetworkProxyCredentialsProviderFactory::instance();
        Provider first("first", true), second("second", true), refusing("none", false);
        int context = 0;

        holder->setProvider(&first);
        QAuthenticator a;
        QVERIFY(holder->getCredentials(QNetworkProxy(), &a, &context));
        QCOMPARE(a.user(), QString("first"));
        // The context pointer reaches the provider unchanged.
        QCOMPARE(first.lastContext, static_cast<void*>(&context));

        holder->setProvider(&second);
        QAuthenticator b;
        QVERIFY(holder->getCredentials(QNetworkProxy(), &b, nullptr));
        QCOMPARE(b.user(), QString("second"));
        // Still 1 after the second request: a new provider replaces the former one and is not
        // added to it.
        QCOMPARE(first.calls, 1);

        holder->setProvider(&refusing);
        QAuthenticator c;
        QVERIFY(!holder->getCredentials(QNetworkProxy(), &c, nullptr));
        QCOMPARE(refusing.calls, 1);

        holder->setProvider(nullptr);
        QVERIFY(!holder->getCredentials(QNetworkProxy(), &c, nullptr));
        // With no provider set the answer is false without asking the one registered before.
        QCOMPARE(refusing.calls, 1);
    }
};

QTEST_GUILESS_MAIN(tst_DynamicNetworkProxyCredentialsProviderFactory)
#include "tst_DynamicNetworkProxyCredentialsProviderFactory.moc"
