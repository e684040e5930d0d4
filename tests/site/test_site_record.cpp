// The site record in SQLite and on a throwaway PostgreSQL server: visits kept
// whole, a newer schema refused, merges that add nothing twice, and a record
// held by another program waited for, then refused with nothing lost.
#include "site/site_record.h"
#include "support/pg_cluster.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace gp::site;
using gp::Status;

namespace {
Visit visit(const QString& sn, int minute, const QString& result) {
    Visit v;
    v.key = sn + QString::number(minute);
    v.sn = sn;
    v.uid = QStringLiteral("51525531-0A1B2C3D-00420017-0000000") + sn.right(1);
    v.name = QStringLiteral("Room ") + sn;
    v.started = QDateTime(QDate(2026, 12, 8), QTime(10, minute), Qt::UTC);
    v.engineer = QStringLiteral("ann");
    v.address = 5;
    v.found[0x21] = 0x01;
    v.found[0x24] = 0;
    v.left = v.found;
    v.left[0x21] = 0x05;
    v.result = result;
    if (result != QLatin1String(kInterrupted))
        v.ended = v.started.addSecs(30);
    return v;
}
} // namespace

class TestSiteRecord : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    std::unique_ptr<gp::test::PgCluster> pg_;

    // The record the row names: a fresh SQLite file, or the PostgreSQL
    // server (emptied first).
    QString where(const QString& kind, const QString& name) {
        if (kind == QLatin1String("sqlite"))
            return dir_.filePath(name + QStringLiteral(".sqlite"));
        if (!pg_) {
            pg_ = std::make_unique<gp::test::PgCluster>();
            if (!pg_->ok())
                qWarning("%s", qPrintable(pg_->error()));
        }
        SiteRecord r;
        if (r.open(pg_->url())) {
            QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::connectionNames().last());
            QSqlQuery(db).exec(QStringLiteral("DELETE FROM visits"));
        }
        return pg_->url();
    }

  private slots:
    void initTestCase() { qputenv("PGUSER", "gp"); }

    void visitsAreKeptWholeInTimeOrder_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
    }
    void visitsAreKeptWholeInTimeOrder() {
        QFETCH(QString, kind);
        SiteRecord r;
        const Status opened = r.open(where(kind, "order"));
        QVERIFY2(opened, qPrintable(opened.error()));
        Visit later = visit("Q-1", 20, kInterrupted);
        QVERIFY(r.begin(later));
        QVERIFY(r.begin(visit("Q-1", 10, kDone)));
        QVERIFY(r.begin(visit("Q-2", 15, kDone)));
        later.result = kFailed;
        later.reason = "read back differs for 21";
        later.ended = later.started.addSecs(40);
        QVERIFY(r.finish(later));
        const auto all = r.visits("q-1");
        QVERIFY2(all, qPrintable(all.error()));
        QCOMPARE(all->size(), 2);
        QCOMPARE(all->at(0).started, visit("Q-1", 10, kDone).started);
        const Visit& back = all->at(1);
        QCOMPARE(back.result, QString(kFailed));
        QCOMPARE(back.reason, later.reason);
        QCOMPARE(back.ended, later.ended);
        QCOMPARE(back.address, std::optional<int>(5));
        QCOMPARE(back.deviceId, std::optional<int>());
        QCOMPARE(back.found[0x21], std::optional<int32_t>(1));
        QCOMPARE(back.left[0x21], std::optional<int32_t>(5));
        QCOMPARE(back.left[0x22], std::optional<int32_t>());
        const auto latest = r.latest("", back.uid);
        QVERIFY(latest && *latest);
        QCOMPARE((*latest)->key, later.key);
        const auto none = r.latest("", ""); // a row of a bench port names no unit
        QVERIFY(none && !*none);
    }

    // Merging another laptop's record twice adds its visits once; an
    // interrupted visit the other saw end takes its end.
    void mergeTwiceEqualsMergeOnce_data() { visitsAreKeptWholeInTimeOrder_data(); }
    void mergeTwiceEqualsMergeOnce() {
        QFETCH(QString, kind);
        SiteRecord ours;
        SiteRecord theirs;
        QVERIFY(ours.open(where(kind, "ours")));
        QVERIFY(theirs.open(where("sqlite", "theirs-" + kind)));
        QVERIFY(ours.begin(visit("Q-1", 10, kDone)));
        QVERIFY(ours.begin(visit("Q-2", 11, kInterrupted)));
        QVERIFY(theirs.begin(visit("Q-1", 10, kDone)));
        QVERIFY(theirs.begin(visit("Q-2", 11, kDone)));
        QVERIFY(theirs.begin(visit("Q-1", 30, kDone)));
        QCOMPARE(*ours.merge(theirs), 1);
        QCOMPARE(*ours.merge(theirs), 0);
        const auto all = ours.visits();
        QCOMPARE(all->size(), 3);
        QCOMPARE(ours.visits("Q-1")->size(), 2);
        QCOMPARE(ours.visits("Q-2")->first().result, QString(kDone));
    }

    void recordOfANewerVersionIsRefused() {
        const QString path = where("sqlite", "newer");
        {
            SiteRecord r;
            QVERIFY(r.open(path));
            QVERIFY(r.begin(visit("Q-1", 10, kDone)));
            QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::connectionNames().last());
            QVERIFY(QSqlQuery(db).exec("UPDATE meta SET value = '7' WHERE key = 'schema_version'"));
        }
        SiteRecord r;
        const Status s = r.open(path);
        QVERIFY(!s);
        QVERIFY2(s.error().contains("newer version") && s.error().contains("schema 7"),
                 qPrintable(s.error()));
    }

    // A record an older version wrote is brought to this schema on opening;
    // its visits stay as they were.
    void recordOfAnOlderVersionIsMigrated() {
        const QString path = where("sqlite", "older");
        {
            SiteRecord r;
            QVERIFY(r.open(path));
            QVERIFY(r.begin(visit("Q-1", 10, kDone)));
            QSqlDatabase db = QSqlDatabase::database(QSqlDatabase::connectionNames().last());
            QSqlQuery q(db);
            QVERIFY(q.exec("ALTER TABLE visits DROP COLUMN image_sha256"));
            QVERIFY(q.exec("UPDATE meta SET value = '1' WHERE key = 'schema_version'"));
        }
        SiteRecord r;
        QVERIFY(r.open(path));
        Visit v = visit("Q-1", 20, kDone);
        v.imageSha256 = "ab12";
        QVERIFY(r.begin(v));
        const auto all = r.visits("Q-1");
        QCOMPARE(all->size(), 2);
        QCOMPARE(all->first().imageSha256, QString());
        QCOMPARE(all->last().imageSha256, QString("ab12"));
    }

    // Another program holds the record: the write waits, then fails saying
    // so; once the record is free the same visit is recorded.
    void aRecordHeldElsewhereIsWaitedForThenRefused() {
        const QString path = where("sqlite", "held");
        SiteRecord r;
        QVERIFY(r.open(path));
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other program");
        other.setDatabaseName(path);
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
        QElapsedTimer t;
        t.start();
        const Status s = r.begin(visit("Q-1", 10, kDone));
        QVERIFY(!s);
        QVERIFY2(s.error().contains("busy") || s.error().contains("locked"), qPrintable(s.error()));
        QVERIFY(t.elapsed() >= SiteRecord::kBusyMs / 2);
        QVERIFY(QSqlQuery(other).exec("ROLLBACK"));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other program");
        QVERIFY(r.begin(visit("Q-1", 10, kDone)));
        QCOMPARE(r.visits()->size(), 1);
    }

    void credentialsOnTheCommandLineAreRefused() {
        SiteRecord r;
        const Status s = r.open("postgresql://ann:secret@db.example/site");
        QVERIFY(!s);
        QVERIFY2(s.error().contains("PGPASSWORD") && !s.error().contains("secret"),
                 qPrintable(s.error()));
    }
};

QTEST_GUILESS_MAIN(TestSiteRecord)
#include "test_site_record.moc"
