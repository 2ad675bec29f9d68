#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A folder of stand-in programs (shell scripts written by the test) put in
// front of PATH while the object lives, so the code under test runs them
// instead of the machine's nft, smartctl, timedatectl ...
class FakePrograms
{
public:
    // onlyFakes: PATH holds nothing but the folder (the machine's programs
    // are not found at all).
    explicit FakePrograms(bool onlyFakes = false);
    ~FakePrograms();

    // Writes an executable "#!/bin/sh" script named name with body.
    bool add(const QString &name, const QString &body);
    QString path(const QString &name) const;
    QString folder() const { return m_dir.path(); }

    // Installs a stand-in nft (fakes/fake_nft.sh) that keeps its rules in a
    // file of this folder and logs each call's arguments; NFT_LOG and
    // NFT_STATE are exported, so child processes use the same state.
    bool addFakeNft();
    // The argument lines the fake nft was called with, in order.
    QStringList nftCalls() const;
    // The rule names the fake nft holds, in the order they were added.
    QStringList nftRules() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};
