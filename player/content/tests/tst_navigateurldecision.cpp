/*
 * Pins down which URLs a whitelist lets through. Each row gives the entries, one URL and the
 * expected answer, and canNavigate runs it on a fresh NavigateUrlDecision. The rows show two kinds
 * of entry: a plain one has to match the host exactly, with an optional port and a path prefix,
 * while one that starts with a star matches as text anywhere in the URL. Most of the refused rows
 * are URLs whose text contains the entry but whose real host is a different one.
 */
#include "content/navigateurldecision.h"
#include "testsupport/testmain.h"

#include <QtTest>

class tst_NavigateUrlDecision : public QObject
{
    Q_OBJECT

private slots:
    void canNavigate_data()
    {
        QTest::addColumn<QStringList>("whitelist");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");

        const QStringList none;
        // No entries means no restriction, so this is also the state of a new object.
        QTest::newRow("empty-whitelist-allows-all") << none << QStringLiteral("https://anything.example/x") << true;
        // The host is compared without case and the path as a prefix: /shop/cart begins with
        // /shop.
        QTest::newRow("prefix-with-path") << QStringList{QStringLiteral("example.com/shop")}
                                          << QStringLiteral("https://EXAMPLE.com/shop/cart") << true;
        // The scheme of an entry does not count, so an https entry also admits http. Its closing
        // slash does not narrow the match either.
        QTest::newRow("entry-with-scheme-and-slash") << QStringList{QStringLiteral("https://example.com/")}
                                                     << QStringLiteral("http://example.com/a") << true;
        QTest::newRow("other-host") << QStringList{QStringLiteral("https://example.com/")}
                                    << QStringLiteral("http://example.org") << false;
        QTest::newRow("host-alone") << QStringList{QStringLiteral("example.com")}
                                    << QStringLiteral("https://example.com") << true;
        // The next three rows cover the characters that may follow a complete host: a colon, a
        // question mark and a hash. An entry without a port admits any port, here 8443.
        QTest::newRow("host-then-port") << QStringList{QStringLiteral("example.com")}
                                        << QStringLiteral("https://example.com:8443/x") << true;
        QTest::newRow("host-then-query") << QStringList{QStringLiteral("example.com")}
                                         << QStringLiteral("https://example.com?q=1") << true;
        QTest::newRow("host-then-fragment") << QStringList{QStringLiteral("example.com")}
                                            << QStringLiteral("https://example.com#top") << true;
        // The entry is a textual prefix of this URL, but the host goes on after it, so a plain
        // prefix test would give the wrong answer.
        QTest::newRow("host-is-not-a-prefix-of-another-host") << QStringList{QStringLiteral("example.com")}
                                                              << QStringLiteral("https://example.com.evil.net/") << false;
        // Everything before the @ is user information, so the host here is evil.net.
        QTest::newRow("host-as-user-information") << QStringList{QStringLiteral("example.com")}
                                                  << QStringLiteral("https://example.com@evil.net/") << false;
        // Up to the @ this reads like a host with port 80, so the @ has to be looked for before a
        // colon is taken as the end of the host.
        QTest::newRow("user-information-with-port-hides-the-host")
            << QStringList{QStringLiteral("https://example.com/")} << QStringLiteral("http://example.com:80@evil.net/")
            << false;
        QTest::newRow("user-information-with-password-hides-the-host")
            << QStringList{QStringLiteral("https://example.com/")}
            << QStringLiteral("https://example.com:x@evil.net/path") << false;
        // User information leads to a refusal even when the real host is on the list.
        QTest::newRow("user-information-before-the-entry-host")
            << QStringList{QStringLiteral("example.com")} << QStringLiteral("https://user@example.com/") << false;
        // The entry is literally the start of the URL, and the answer is still no.
        QTest::newRow("user-information-with-a-path-entry")
            << QStringList{QStringLiteral("example.com:80@evil.net/x")}
            << QStringLiteral("http://example.com:80@evil.net/x/y") << false;
        // The authority ends at the first slash, so an @ after it is an ordinary path character.
        QTest::newRow("at-sign-in-the-path-is-no-user-information")
            << QStringList{QStringLiteral("example.com")} << QStringLiteral("https://example.com/a@b") << true;
        QTest::newRow("host-with-its-port")
            << QStringList{QStringLiteral("example.com:8080")} << QStringLiteral("http://example.com:8080/x") << true;
        QTest::newRow("host-with-another-port")
            << QStringList{QStringLiteral("example.com:8080")} << QStringLiteral("http://example.com:9090/x") << false;
        // https implies port 443, so a URL without a port equals an entry that spells it out.
        QTest::newRow("host-with-the-scheme-default-port")
            << QStringList{QStringLiteral("example.com:443")} << QStringLiteral("https://example.com/x") << true;
        // Ports are compared as a whole: 80 is the beginning of 8080 but a different port.
        QTest::newRow("host-port-is-not-a-prefix")
            << QStringList{QStringLiteral("example.com:80")} << QStringLiteral("http://example.com:8080/") << false;
        // Browsers read a backslash in an http URL as a slash. The host is therefore evil.net, and
        // @example.com/ is already part of the path.
        QTest::newRow("backslash-ends-the-host-as-in-a-browser")
            << QStringList{QStringLiteral("example.com")} << QStringLiteral("http://evil.net\\@example.com/") << false;
        QTest::newRow("backslash-ends-the-host-before-a-port")
            << QStringList{QStringLiteral("example.com:80")} << QStringLiteral("http://evil.net\\@example.com:80/")
            << false;
        QTest::newRow("backslash-starts-the-path")
            << QStringList{QStringLiteral("example.com")} << QStringLiteral("https://example.com\\a") << true;
        // %40 is an escaped @ and, in the next row, %2e an escaped dot. Neither may pass as the
        // end of example.com.
        QTest::newRow("escaped-user-information")
            << QStringList{QStringLiteral("example.com")} << QStringLiteral("http://example.com%40evil.net/") << false;
        QTest::newRow("escaped-dot-in-the-host")
            << QStringList{QStringLiteral("example.com")} << QStringLiteral("http://example.com%2eevil.net/") << false;
        QTest::newRow("host-case") << QStringList{QStringLiteral("Example.COM")}
                                   << QStringLiteral("HTTPS://EXAMPLE.com:443/x") << true;
        QTest::newRow("trailing-dot-is-another-name")
            << QStringList{QStringLiteral("example.com")} << QStringLiteral("https://example.com./") << false;
        // xn--bcher-kva is the ASCII form of the name with the umlaut, so both spellings have to
        // be brought to one form before they are compared.
        QTest::newRow("international-name-as-punycode")
            << QStringList{QStringLiteral("b\u00fccher.de")} << QStringLiteral("https://xn--bcher-kva.de/") << true;
        // U+0430 is the Cyrillic letter that looks like a Latin a, which makes this another host.
        QTest::newRow("look-alike-letter")
            << QStringList{QStringLiteral("example.com")} << QStringLiteral("https://ex\u0430mple.com/") << false;
        // The text after the star is searched for in the whole URL, path included, and without
        // case.
        QTest::newRow("star-substring") << QStringList{QStringLiteral("*tracking")}
                                        << QStringLiteral("https://a.example.com/TRACKING/x") << true;
        QTest::newRow("star-subdomain") << QStringList{QStringLiteral("*.example.com")}
                                        << QStringLiteral("http://cdn.example.com/x") << true;
        // A star entry has no end boundary, in contrast to the plain entry above: .example.com
        // occurs in the URL, and that is enough.
        QTest::newRow("star-has-no-boundary") << QStringList{QStringLiteral("*.example.com")}
                                              << QStringLiteral("http://cdn.example.com.evil.net/") << true;
        QTest::newRow("star-alone") << QStringList{QStringLiteral("*")} << QStringLiteral("ftp://x/y") << true;
        QTest::newRow("empty-entry") << QStringList{QString()} << QStringLiteral("https://x/") << true;
        QTest::newRow("doubled-scheme-compared-as-host") << QStringList{QStringLiteral("host")}
                                                         << QStringLiteral("https://http://host") << true;
        // The entries are alternatives. The first one fails here and the second one decides.
        QTest::newRow("later-entry-matches") << QStringList{QStringLiteral("a.test"), QStringLiteral("b.test/p")}
                                             << QStringLiteral("http://b.test/p/q") << true;
    }

    void canNavigate()
    {
        QFETCH(QStringList, whitelist);
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        NavigateUrlDecision decision;
        // For an empty list the object is left untouched, so that row tests the default state
        // rather than the adding of nothing.
        if (!whitelist.isEmpty())
            decision.addToWhitelist(whitelist);
        QCOMPARE(decision.canNavigateToUrl(url), allowed);
    }

    void clearAllowsEverythingAgain()
    {
        NavigateUrlDecision decision;
        decision.addToWhitelist({QStringLiteral("example.com")});
        // Shows that the entry was in force, without which the check after clearWhitelist() would
        // prove nothing.
        QVERIFY(!decision.canNavigateToUrl(QStringLiteral("https://other.test/")));
        decision.clearWhitelist();
        QVERIFY(decision.canNavigateToUrl(QStringLiteral("https://other.test/")));
    }
};

OV_TEST_MAIN(tst_NavigateUrlDecision)
#include "tst_navigateurldecision.moc"
