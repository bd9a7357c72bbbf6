/*
 * Maps each Read, Write and Remove onto a QtKeychain job that deletes itself, made for the service
 * name and key, and turns the job's error into an Outcome for the callback. When
 * SessionBusAvailable found no bus at construction, each call instead answers Unavailable from a
 * zero-delay timer. Either way, the callback never runs before the call returns.
 */
#include "app/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QFileInfo>
#include <QTimer>

namespace {

// Only a missing entry is told apart; any other error reads as Unavailable.
ISecretStore::Outcome OutcomeOf(const QKeychain::Job& job) {
    switch (job.error()) {
    case QKeychain::NoError:
        return ISecretStore::Outcome::Done;
    case QKeychain::EntryNotFound:
        return ISecretStore::Outcome::NotFound;
    default:
        return ISecretStore::Outcome::Unavailable;
    }
}

// A job answers once and deletes itself; it is not owned by the store, since the service's
// answer may still reach it after the store is gone (the callbacks guard themselves).
template <typename JobType> JobType* NewJob(const QString& service, const std::string& key) {
    auto* job = new JobType(service);
    job->setAutoDelete(true);
    // Never the plain-text file QtKeychain could fall back to: the settings file is the fallback.
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    return job;
}

} // namespace

// An address in the environment is taken as it stands; otherwise the socket at XDG_RUNTIME_DIR/bus
// must exist. It is checked once, so a bus that appears later goes unseen.
bool CKeychainSecretStore::SessionBusAvailable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

CKeychainSecretStore::CKeychainSecretStore(QString service)
    : m_service(std::move(service)), m_bus(SessionBusAvailable()) {}

void CKeychainSecretStore::Read(const std::string& key,
                                std::function<void(Outcome, const std::string&)> done) {
    if (!m_bus) {
        // With m_context as the timer's context, the answer is dropped if the store is destroyed
        // first.
        QTimer::singleShot(0, &m_context,
                           [done = std::move(done)] { done(Outcome::Unavailable, {}); });
        return;
    }
    auto* job = NewJob<QKeychain::ReadPasswordJob>(m_service, key);
    QObject::connect(
        job, &QKeychain::Job::finished, job, [job, done = std::move(done)](QKeychain::Job*) {
            const Outcome outcome = OutcomeOf(*job);
            // The secret is read from textData only on success; any other outcome passes an empty
            // string.
            done(outcome, outcome == Outcome::Done ? job->textData().toStdString() : std::string());
        });
    job->start();
}

void CKeychainSecretStore::Write(const std::string& key, const std::string& secret,
                                 std::function<void(Outcome)> done) {
    if (!m_bus) {
        QTimer::singleShot(0, &m_context, [done = std::move(done)] { done(Outcome::Unavailable); });
        return;
    }
    auto* job = NewJob<QKeychain::WritePasswordJob>(m_service, key);
    job->setTextData(QString::fromStdString(secret));
    QObject::connect(
        job, &QKeychain::Job::finished, job, [job, done = std::move(done)](QKeychain::Job*) {
            // A write cannot miss its entry: anything but success is a refusal.
            done(job->error() == QKeychain::NoError ? Outcome::Done : Outcome::Unavailable);
        });
    job->start();
}

void CKeychainSecretStore::Remove(const std::string& key, std::function<void(Outcome)> done) {
    if (!m_bus) {
        QTimer::singleShot(0, &m_context, [done = std::move(done)] { done(Outcome::Unavailable); });
        return;
    }
    auto* job = NewJob<QKeychain::DeletePasswordJob>(m_service, key);
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [job, done = std::move(done)](QKeychain::Job*) {
                         const Outcome outcome = OutcomeOf(*job);
                         // Removing an entry that is not there counts as done, so removing the
                         // same key twice succeeds both times.
                         done(outcome == Outcome::NotFound ? Outcome::Done : outcome);
                     });
    job->start();
}
