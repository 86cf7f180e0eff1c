// The build's signing step, cmake/windows_sign.cmake, run exactly as the build runs it on copies
// of the Windows packages (the cross-built quillmar.exe, the NSIS installer and the MSI; where the
// client is not cross-built, a small program made with mingw-w64 stands in), with a certificate
// this test makes and throws away. osslsigncode checks each signature, which must fail once one
// byte it covers is changed. A time-stamp server of the test's own (openssl ts behind a small
// HTTP server) answers the RFC 3161 requests. Linux only: no Wine is needed.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <iostream>
#include <thread>

#include "signing_support.h"

namespace quillmar::e2e {
namespace {

using namespace Qt::Literals::StringLiterals;

const QStringList kPackages =
    QString::fromUtf8(QUILLMAR_SIGN_PACKAGES).split(u'|', Qt::SkipEmptyParts);
const QString kStandIn = QStringLiteral(QUILLMAR_SIGN_STAND_IN);
const QString kOpenssl = QStringLiteral(QUILLMAR_OPENSSL);

// The files to sign: the packages that were built, else the stand-in program.
QStringList samples() {
    QStringList found;
    for (const QString& file : kPackages) {
        if (QFileInfo::exists(file)) {
            found << file;
        }
    }
    if (found.isEmpty() && QFileInfo::exists(kStandIn)) {
        found << kStandIn;
    }
    return found;
}

QString text(const ToolRun& run) {
    return QString::fromUtf8(run.out + run.err);
}

// The private folder the script signs in, beside the file; it must never stay behind.
QString workFolderOf(const QString& file) {
    const QFileInfo info(file);
    // Example: /out/setup.exe gives /out/.setup.exe.signing. The tests check that this folder is
    // gone after every run, whether it signed or failed.
    return info.absolutePath() + u"/."_s + info.fileName() + u".signing"_s;
}

// An RFC 3161 time-stamp server on 127.0.0.1: openssl ts answers each request with a stamp
// signed by a throw-away TSA certificate.
class TimeStampServer {
public:
    explicit TimeStampServer(QString folder) : folder_(std::move(folder)) {}
    // stop must come before join: the thread stays inside listen_after_bind until the server
    // stops.
    ~TimeStampServer() {
        server_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    bool start(QString* error) {
        // Makes the TSA key and a self-signed certificate; the critical timeStamping usage marks
        // it as a time-stamp signer.
        const ToolRun made =
            runTool(kOpenssl,
                    {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                     folder_ + u"/tsa.key"_s, u"-out"_s, certificate(), u"-days"_s, u"2"_s,
                     u"-subj"_s, u"/CN=Quillmar Test Time Stamps"_s, u"-addext"_s,
                     u"extendedKeyUsage=critical,timeStamping"_s, u"-addext"_s,
                     u"keyUsage=critical,digitalSignature"_s},
                    QProcessEnvironment::systemEnvironment());
        QFile config(folder_ + u"/tsa.cnf"_s);
        QFile serial(folder_ + u"/tsa.serial"_s);
        if (made.exitCode != 0 || !config.open(QIODevice::WriteOnly) ||
            !serial.open(QIODevice::WriteOnly)) {
            *error = text(made);
            return false;
        }
        // openssl ts reads the next serial number from this file, starting here at 01, and writes
        // it back after each reply.
        serial.write("01\n");
        // %1 is the folder, so the serial path in the section is absolute.
        config.write(
            u"[ tsa ]\ndefault_tsa = test_tsa\n[ test_tsa ]\n"
            "serial = %1/tsa.serial\ncrypto_device = builtin\nsigner_digest = sha256\n"
            "default_policy = 1.2.3.4.1\ndigests = sha1, sha256, sha384, sha512\n"
            "accuracy = secs:1\nordering = yes\ntsa_name = yes\n"
            "ess_cert_id_chain = no\ness_cert_id_alg = sha256\n"_s.arg(folder_)
                .toUtf8());
        server_.Post("/", [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        });
        // Binding first gives the port before any request arrives, so url() is right as soon as
        // start returns; a port of zero or below means binding failed.
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) {
            *error = u"no port for the time-stamp server"_s;
            return false;
        }
        // Listening blocks, so it runs on its own thread. start's result is whether the server
        // reported running before waitUntil gave up, with 10'000 as its limit.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        return waitUntil([this] { return server_.is_running(); }, 10'000);
    }

    // The trailing slash matches the single route registered at "/".
    QString url() const { return u"http://127.0.0.1:%1/"_s.arg(port_); }
    QString certificate() const { return folder_ + u"/tsa.pem"_s; }
    int answered() const { return answered_; }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        // One request at a time: the files of a reply are reused.
        const std::lock_guard lock(mutex_);
        const QString query = folder_ + u"/request.tsq"_s;
        const QString reply = folder_ + u"/reply.tsr"_s;
        QFile file(query);
        // The request body, an RFC 3161 query, is written to the file that openssl ts reads.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(request.body.data(), qint64(request.body.size())) < 0) {
            response.status = 500;
            return;
        }
        file.close();
        const ToolRun stamped = runTool(
            kOpenssl,
            {u"ts"_s, u"-reply"_s, u"-config"_s, folder_ + u"/tsa.cnf"_s, u"-queryfile"_s, query,
             u"-signer"_s, certificate(), u"-inkey"_s, folder_ + u"/tsa.key"_s, u"-out"_s, reply},
            QProcessEnvironment::systemEnvironment());
        const QByteArray bytes = fileBytes(reply);
        // Any openssl failure or an empty reply answers 500 and is not counted.
        if (stamped.exitCode != 0 || bytes.isEmpty()) {
            response.status = 500;
            return;
        }
        response.set_content(bytes.toStdString(), "application/timestamp-reply");
        // Counted only after a reply is set, so answered() equals the number of stamps handed out.
        // It is atomic because the server thread counts while the test thread reads.
        ++answered_;
    }

    QString folder_;
    httplib::Server server_;
    std::thread thread_;
    std::mutex mutex_;
    int port_ = 0;
    std::atomic<int> answered_ = 0;
};

class WindowsSigning : public testing::Test {
protected:
    // Each test gets its own scratch folder and a fresh certificate in it protected by kPassword;
    // a failure here stops the test before any case runs.
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        QString error;
        certificate_ = makeSigningCertificate(scratch_.path(), kPassword, &error);
        ASSERT_TRUE(certificate_.has_value()) << error.toStdString();
    }

    // A copy of `file` in the scratch folder, which the case signs and changes.
    QString copyOf(const QString& file, const QString& tag = {}) {
        // `tag` keeps copies of the same file apart within one folder. Any old copy is removed
        // first because QFile::copy does not overwrite an existing file.
        const QString copy = scratch_.filePath(tag + QFileInfo(file).fileName());
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(file, copy)) << file.toStdString();
        return copy;
    }

    // A password with what a shell or CMake would read as their own: spaces, quotes, $, ;.
    static inline const QString kPassword = uR"(a "b" $c;d 'e')"_s;
    QTemporaryDir scratch_;
    std::optional<SigningCertificate> certificate_;
};

TEST_F(WindowsSigning, eachPackageSignedAsTheBuildDoesVerifiesAndOneFlippedByteFailsIt) {
    const QStringList files = samples();
    ASSERT_FALSE(files.isEmpty());
    for (const QString& original : files) {
        SCOPED_TRACE(original.toStdString());
        const QString copy = copyOf(original);
        // osslsigncode finds no signature in the file as the build made it.
        EXPECT_NE(verifySignature(copy, certificate_->certificate).exitCode, 0);

        // Without a time-stamp URL, the script must report that it signed without a stamp, naming
        // the file, and must leave no work folder beside it.
        const ToolRun signing = runSignScript({copy}, signingEnvironment(certificate_));
        ASSERT_EQ(signing.exitCode, 0) << text(signing).toStdString();
        EXPECT_TRUE(text(signing).contains(u"Signed (no time stamp): "_s + copy))
            << text(signing).toStdString();
        EXPECT_FALSE(QFileInfo::exists(workFolderOf(copy)));

        const ToolRun verified = verifySignature(copy, certificate_->certificate);
        EXPECT_EQ(verified.exitCode, 0) << text(verified).toStdString();
        EXPECT_TRUE(text(verified).contains(u"Subject: /CN=Quillmar Test Signing"_s));
        // The digest must be SHA-256; the pattern allows any number of spaces before the colon, as
        // osslsigncode aligns its labels.
        EXPECT_TRUE(
            text(verified).contains(QRegularExpression(u"Message digest algorithm +: SHA256"_s)));
        EXPECT_FALSE(text(verified).contains(u"Warning"_s)) << text(verified).toStdString();
        EXPECT_TRUE(text(verified).contains(u"Signature verification: ok"_s));

        // The changed byte must lie inside what the digest covers: in a PE file, before the
        // certificate table the signing just added; in an MSI, inside its cabinet.
        const std::optional<qint64> covered = coveredByteOffset(copy);
        ASSERT_TRUE(covered.has_value()) << "neither a PE file nor an MSI";
        ASSERT_TRUE(flipByte(copy, *covered));
        const ToolRun flipped = verifySignature(copy, certificate_->certificate);
        EXPECT_NE(flipped.exitCode, 0) << "a changed byte at " << *covered << " went unnoticed";
        // Either message is accepted as proof that the change was noticed.
        EXPECT_TRUE(text(flipped).contains(u"MISMATCH"_s) ||
                    text(flipped).contains(u"Signature verification: failed"_s))
            << text(flipped).toStdString();
    }
}

// Signing an already signed file (a build run twice over the same installer) leaves one
// signature, which verifies.
TEST_F(WindowsSigning, signingTwiceLeavesOneValidSignature) {
    // value(0) gives an empty path for an empty list, but main runs no test in that case.
    const QString copy = copyOf(samples().value(0));
    for (int round = 0; round < 2; ++round) {
        const ToolRun signing = runSignScript({copy}, signingEnvironment(certificate_));
        ASSERT_EQ(signing.exitCode, 0) << text(signing).toStdString();
    }
    const ToolRun verified = verifySignature(copy, certificate_->certificate);
    EXPECT_EQ(verified.exitCode, 0) << text(verified).toStdString();
    // The count must be 1: the second run replaced the first signature instead of adding another.
    EXPECT_TRUE(text(verified).contains(u"Number of verified signatures: 1"_s))
        << text(verified).toStdString();
}

TEST_F(WindowsSigning, withoutACertificateEachFileGetsOneLineAndStaysAsItWas) {
    const QStringList originals = samples();
    struct Row {
        const char* name;
        std::optional<QString> pkcs12;  // nullopt: not set at all
    };
    // QUILLMAR_SIGN_PKCS12 left unset and set to an empty string must both be read as no
    // certificate.
    for (const Row& row : {Row{"not set", std::nullopt}, Row{"empty", QString()}}) {
        SCOPED_TRACE(row.name);
        QStringList copies;
        for (const QString& original : originals) {
            copies << copyOf(original, u"unsigned-"_s);
        }
        // signingEnvironment(std::nullopt) removes every QUILLMAR_SIGN_* variable first, so the
        // row alone decides whether the variable exists.
        QProcessEnvironment environment = signingEnvironment(std::nullopt);
        if (row.pkcs12) {
            environment.insert(u"QUILLMAR_SIGN_PKCS12"_s, *row.pkcs12);
        }
        const ToolRun run = runSignScript(copies, environment);
        ASSERT_EQ(run.exitCode, 0) << text(run).toStdString();
        const QStringList lines = text(run).split(u'\n', Qt::SkipEmptyParts);
        // One line per file and nothing else: the output is split on newlines with empty pieces
        // dropped, the counts must match, and line i must name copy i, in order.
        ASSERT_EQ(lines.size(), copies.size()) << text(run).toStdString();
        for (int i = 0; i < copies.size(); ++i) {
            EXPECT_EQ(lines[i], u"-- Unsigned (QUILLMAR_SIGN_PKCS12 is not set): "_s + copies[i]);
            // Byte-for-byte equal to the original, so no partial signature was written.
            EXPECT_EQ(fileBytes(copies[i]), fileBytes(originals[i]));
        }
    }
}

// The password reaches osslsigncode through a file, never its command line (where any user's
// ps shows it), and never shows in what the step prints, also when osslsigncode's own message
// happens to hold it.
TEST_F(WindowsSigning, thePasswordIsOnNoCommandLineAndInNoOutput) {
    const QString arguments = scratch_.filePath(u"osslsigncode-arguments.txt"_s);
    const QString wrapper = scratch_.filePath(u"osslsigncode"_s);
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The wrapper appends each argument it receives, one per line, to the arguments file and then
    // runs the real osslsigncode with them, so the case sees the exact command line.
    script.write(u"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\nexec '%2' \"$@\"\n"_s
                     .arg(arguments, QStringLiteral(QUILLMAR_OSSLSIGNCODE))
                     .toUtf8());
    script.close();
    // Must be owner-executable, or the script could not run the wrapper.
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    struct Row {
        const char* name;
        QString password;
        bool signs;
    };
    const QList<Row> rows{
        {"the right password", kPassword, true},
        // osslsigncode answers a wrong one with "(Wrong password?)".
        {"a wrong password that osslsigncode's message holds", u"Wrong password"_s, false},
    };
    const QString original = samples().value(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row so that only this row's arguments are inspected.
        QFile::remove(arguments);
        const QString copy = copyOf(original);
        // A copy of the fixture's certificate with only the password changed. The .p12 is still
        // the one made with kPassword, so the second row cannot open it.
        SigningCertificate certificate = *certificate_;
        certificate.password = row.password;
        const ToolRun run =
            runSignScript({copy}, signingEnvironment(certificate), {u"OSSLSIGNCODE="_s + wrapper});
        EXPECT_EQ(run.exitCode == 0, row.signs) << text(run).toStdString();
        EXPECT_FALSE(text(run).contains(row.password)) << text(run).toStdString();
        const QString passed = QString::fromUtf8(fileBytes(arguments));
        // -readpass names a file to read the password from, so its presence shows the password
        // travelled through a file.
        EXPECT_TRUE(passed.contains(u"-readpass"_s)) << passed.toStdString();
        EXPECT_FALSE(passed.contains(row.password)) << passed.toStdString();
        EXPECT_FALSE(QFileInfo::exists(workFolderOf(copy)));
        if (!row.signs) {
            // The failed run still shows osslsigncode's message, with the password replaced by
            // "<password>", and the copy must be left as it was.
            EXPECT_TRUE(text(run).contains(u"<password>"_s)) << text(run).toStdString();
            EXPECT_EQ(fileBytes(copy), fileBytes(original));
        }
    }
}

TEST_F(WindowsSigning, aCertificateSettingThatNamesNoUsableFileFailsAndChangesNothing) {
    QFile garbage(scratch_.filePath(u"garbage.p12"_s));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a PKCS#12 file\n");
    garbage.close();
    struct Row {
        QString pkcs12;
        QString said;
    };
    // A relative name, a missing file and a folder are rejected by the script itself; a file that
    // exists but is not PKCS#12 gets as far as osslsigncode.
    const QList<Row> rows{
        {u"signing.p12"_s, u"must be the absolute path of a PKCS#12 file"_s},
        {scratch_.filePath(u"missing.p12"_s), u"must be the absolute path of a PKCS#12 file"_s},
        {scratch_.path(), u"must be the absolute path of a PKCS#12 file"_s},
        {garbage.fileName(), u"with osslsigncode failed"_s},
    };
    const QString original = samples().value(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pkcs12.toStdString());
        const QString copy = copyOf(original);
        QProcessEnvironment environment = signingEnvironment(certificate_);
        environment.insert(u"QUILLMAR_SIGN_PKCS12"_s, row.pkcs12);
        const ToolRun run = runSignScript({copy}, environment);
        EXPECT_NE(run.exitCode, 0);
        // simplified() collapses runs of whitespace and line breaks, so a message wrapped over
        // several lines still matches.
        EXPECT_TRUE(text(run).simplified().contains(row.said)) << text(run).toStdString();
        EXPECT_EQ(fileBytes(copy), fileBytes(original));
        EXPECT_FALSE(QFileInfo::exists(workFolderOf(copy)));
    }
}

TEST_F(WindowsSigning, aTimeStampServerGivenStampsEveryFileAndOneThatIsDownFailsTheStep) {
    // The server's key, certificate and request files live in a folder of their own, apart from
    // the signed copies.
    QTemporaryDir tsaFolder;
    ASSERT_TRUE(tsaFolder.isValid());
    TimeStampServer server(tsaFolder.path());
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    QStringList copies;
    for (const QString& original : samples()) {
        copies << copyOf(original, u"stamped-"_s);
    }
    const ToolRun signing = runSignScript(copies, signingEnvironment(certificate_, server.url()));
    ASSERT_EQ(signing.exitCode, 0) << text(signing).toStdString();
    // One stamp per file: each file asked the server exactly once.
    EXPECT_EQ(server.answered(), copies.size());
    for (const QString& copy : copies) {
        SCOPED_TRACE(copy.toStdString());
        EXPECT_TRUE(text(signing).contains(u"Signed and time-stamped: "_s + copy));
        // -TSA-CAfile gives osslsigncode the server's own certificate to check the stamp's
        // signature against.
        const ToolRun verified = verifySignature(copy, certificate_->certificate,
                                                 {u"-TSA-CAfile"_s, server.certificate()});
        EXPECT_EQ(verified.exitCode, 0) << text(verified).toStdString();
        EXPECT_TRUE(text(verified).contains(u"Timestamp Server Signature verification: ok"_s))
            << text(verified).toStdString();
        EXPECT_TRUE(text(verified).contains(u"Subject: /CN=Quillmar Test Time Stamps"_s));
    }

    // Nothing listens on the discard port of this machine: a stamp was asked for and none came,
    // so the file must not pass as signed.
    const QString original = samples().value(0);
    // A fresh copy, so the comparison below shows whether the failed step touched the file.
    const QString copy = copyOf(original, u"unstamped-"_s);
    const ToolRun down =
        runSignScript({copy}, signingEnvironment(certificate_, u"http://127.0.0.1:9/"_s));
    EXPECT_NE(down.exitCode, 0) << text(down).toStdString();
    EXPECT_EQ(fileBytes(copy), fileBytes(original));
    EXPECT_FALSE(QFileInfo::exists(workFolderOf(copy)));
}

}  // namespace
}  // namespace quillmar::e2e

int main(int argc, char** argv) {
    // The QCoreApplication is created before any test uses Qt; InitGoogleTest then removes the
    // gtest flags from the arguments.
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const QString missing = quillmar::e2e::missingSigningTools();
    if (!missing.isEmpty()) {
        // A missing tool or nothing to sign prints SKIPPED and still exits 0, so the run counts as
        // passed rather than failed.
        std::cout << "SKIPPED: " << missing.toStdString() << "\n";
        return 0;
    }
    if (quillmar::e2e::samples().isEmpty()) {
        std::cout << "SKIPPED: no Windows file to sign: neither the cross-built packages nor the "
                     "stand-in program (mingw-w64) were built\n";
        return 0;
    }
    return RUN_ALL_TESTS();
}
