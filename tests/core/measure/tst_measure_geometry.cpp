// ctest-label: unit
#include "core/measure/length_unit.h"
#include "core/measure/measure_geometry.h"
#include "core/measure/measure_readings.h"

#include <QTest>

#include <cmath>
#include <numbers>

using namespace ivro;

// Checks the path from points in a picture to the text a user reads. It starts with the plain
// geometry of circles and angles, goes on to shapes that derive their values from a kind and a
// list of points, and then covers number formatting, the choice of unit and scale bar lengths. The
// last tests put these together as labels and as tab-separated or CSV lists. Most tests are tables
// in which a negative number, a zero or an empty text stands for "no result". Registering the two
// enums lets those tables hold them as columns.
Q_DECLARE_METATYPE(MeasureShapeKind)
Q_DECLARE_METATYPE(LengthUnit)

class TestMeasureGeometry : public QObject {
    Q_OBJECT
private slots:
    void circleThroughThreePoints_data();
    void circleThroughThreePoints();
    void angleFromThreePoints_data();
    void angleFromThreePoints();
    void shapeValues_data();
    void shapeValues();
    void shapeNeedsItsPoints();
    void numberFormatting_data();
    void numberFormatting();
    void unitsByMagnitude_data();
    void unitsByMagnitude();
    void scaleBarLengths_data();
    void scaleBarLengths();
    void readingsAndLabels_data();
    void readingsAndLabels();
    void listAsTextAndCsv();
};

void TestMeasureGeometry::circleThroughThreePoints_data() {
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<QPointF>("c");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::newRow("unit circle") << QPointF(1, 0) << QPointF(0, 1) << QPointF(-1, 0) << true << QPointF(0, 0)
                                 << 1.0;
    // Centre (100, 100), radius 50: the points lie to the right, straight below and one radian
    // above the right-hand one, as y grows downwards. Uneven spacing rules out a shortcut that
    // only works for symmetric points.
    QTest::newRow("offset, uneven spacing")
        << QPointF(150, 100) << QPointF(100, 150)
        << QPointF(100 + 50 * std::cos(1.0), 100 - 50 * std::sin(1.0)) << true << QPointF(100, 100) << 50.0;
    // Squared coordinates reach about 20 million here, so the row shows that the result stays
    // within 1e-6 px at the size of a large picture.
    QTest::newRow("large picture coordinates")
        << QPointF(4000, 3000 - 1500) << QPointF(4000 + 1500, 3000) << QPointF(4000, 3000 + 1500) << true
        << QPointF(4000, 3000) << 1500.0;
    // Points on one line have no circle of finite radius, so the function must return nothing and
    // not a huge or infinite one.
    QTest::newRow("on one line") << QPointF(0, 0) << QPointF(1, 1) << QPointF(5, 5) << false << QPointF()
                                 << 0.0;
    // Two distinct points leave endlessly many circles, so there is no single answer.
    QTest::newRow("two points alike")
        << QPointF(3, 4) << QPointF(3, 4) << QPointF(10, 1) << false << QPointF() << 0.0;
}

void TestMeasureGeometry::circleThroughThreePoints() {
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(QPointF, c);
    QFETCH(bool, exists);
    const auto circle = circleThroughPoints(a, b, c);
    QCOMPARE(circle.has_value(), exists);
    // The centre and radius of a refused row are placeholders and must not be compared.
    if (!exists)
        return;
    QFETCH(QPointF, centre);
    QFETCH(double, radius);
    // The distance between the centres is measured because one coordinate may be 0, where a
    // relative comparison is of little use.
    QVERIFY2(QLineF(circle->centre, centre).length() < 1e-6, "centre");
    QVERIFY(std::abs(circle->radius - radius) < 1e-6);
}

void TestMeasureGeometry::angleFromThreePoints_data() {
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("vertex");
    QTest::addColumn<QPointF>("c");
    // Zero is a real angle, for rays lying on each other, so "none" needs a negative mark.
    QTest::addColumn<double>("degrees"); // negative: none
    QTest::newRow("right angle") << QPointF(10, 0) << QPointF(0, 0) << QPointF(0, 10) << 90.0;
    QTest::newRow("order does not matter") << QPointF(0, 10) << QPointF(0, 0) << QPointF(10, 0) << 90.0;
    // The rays are about 141 px and 3 px long; only their directions may count.
    QTest::newRow("45 degrees, long and short rays")
        << QPointF(100, 100) << QPointF(0, 0) << QPointF(3, 0) << 45.0;
    // The two extremes: opposite rays give 180 and rays in the same direction give 0, both of them
    // valid results.
    QTest::newRow("straight") << QPointF(-5, 0) << QPointF(0, 0) << QPointF(5, 0) << 180.0;
    QTest::newRow("closed") << QPointF(5, 0) << QPointF(0, 0) << QPointF(9, 0) << 0.0;
    // The second ray ends at (-0.5, 0.866), whose cosine to the x axis is -0.5, hence 120 degrees.
    QTest::newRow("obtuse 120") << QPointF(1, 0) << QPointF(0, 0) << QPointF(-0.5, std::sqrt(3) / 2) << 120.0;
    // The first point sits on the vertex, so that ray has no direction and there is no angle.
    QTest::newRow("ray without length") << QPointF(0, 0) << QPointF(0, 0) << QPointF(5, 0) << -1.0;
}

void TestMeasureGeometry::angleFromThreePoints() {
    QFETCH(QPointF, a);
    QFETCH(QPointF, vertex);
    QFETCH(QPointF, c);
    QFETCH(double, degrees);
    const auto angle = angleAtVertex(a, vertex, c);
    QCOMPARE(angle.has_value(), degrees >= 0);
    if (angle)
        QVERIFY2(std::abs(*angle - degrees) < 1e-9, qPrintable(QString::number(*angle)));
}

void TestMeasureGeometry::shapeValues_data() {
    QTest::addColumn<MeasureShapeKind>("kind");
    QTest::addColumn<QList<QPointF>>("points");
    // Minus one means that the kind has no such value. The rect column uses an empty size for the
    // same purpose.
    QTest::addColumn<double>("length"); // line, polyline; -1 none
    QTest::addColumn<QSizeF>("rect");
    QTest::addColumn<double>("diameter");
    QTest::newRow("line 3-4-5") << MeasureShapeKind::line << QList<QPointF>{{0, 0}, {3, 4}} << 5.0
                                << QSizeF(0, 0) << -1.0;
    // 10 + 10 + 5 = 25, the last segment being a 3-4-5 triangle from (10, 10) to (13, 14).
    QTest::newRow("polyline sums its segments")
        << MeasureShapeKind::polyline << QList<QPointF>{{0, 0}, {10, 0}, {10, 10}, {13, 14}} << 25.0
        << QSizeF(0, 0) << -1.0;
    // The first corner is the lower right one. Width and height must still be positive: 50 - 10 =
    // 40 and 40 - 10 = 30.
    QTest::newRow("rectangle from any corner pair")
        << MeasureShapeKind::rectangle << QList<QPointF>{{50, 40}, {10, 10}} << -1.0 << QSizeF(40, 30)
        << -1.0;
    // All three points are 20 px from the origin, so the diameter is 40.
    QTest::newRow("circle") << MeasureShapeKind::circle << QList<QPointF>{{0, -20}, {20, 0}, {0, 20}} << -1.0
                            << QSizeF(0, 0) << 40.0;
}

void TestMeasureGeometry::shapeValues() {
    QFETCH(MeasureShapeKind, kind);
    QFETCH(QList<QPointF>, points);
    QFETCH(double, length);
    QFETCH(QSizeF, rect);
    QFETCH(double, diameter);
    const MeasureShape shape{kind, points};
    // Values are read from complete shapes here; shapeNeedsItsPoints() covers the others.
    QVERIFY(shape.isComplete());
    QCOMPARE(shape.length().has_value(), length >= 0);
    if (length >= 0)
        QVERIFY(std::abs(*shape.length() - length) < 1e-9);
    // Kinds other than the rectangle must answer with an empty size, so this is compared for every
    // row.
    QCOMPARE(shape.rectangle().size(), rect);
    QCOMPARE(shape.circle().has_value(), diameter >= 0);
    if (diameter >= 0)
        QVERIFY(std::abs(2 * shape.circle()->radius - diameter) < 1e-9);
    // Moving a shape changes none of its values.
    const MeasureShape moved = shape.translated({123.5, -7});
    QCOMPARE(moved.length().has_value(), shape.length().has_value());
    if (shape.length())
        QVERIFY(std::abs(*moved.length() - *shape.length()) < 1e-9);
    // The size is compared and not the rectangle itself, whose position does change.
    QCOMPARE(moved.rectangle().size(), shape.rectangle().size());
}

void TestMeasureGeometry::shapeNeedsItsPoints() {
    const auto shape = [](MeasureShapeKind kind, QList<QPointF> points) {
        return MeasureShape{kind, points};
    };
    // A line needs two points, a circle three, a polyline at least two, while a single point is
    // already a count.
    QVERIFY(!shape(MeasureShapeKind::line, {{0, 0}}).isComplete());
    QVERIFY(!shape(MeasureShapeKind::circle, {{0, 0}, {1, 1}}).isComplete());
    QVERIFY(!shape(MeasureShapeKind::polyline, {{0, 0}}).isComplete());
    QVERIFY(shape(MeasureShapeKind::count, {{0, 0}}).isComplete());
    QCOMPARE(shape(MeasureShapeKind::count, {{0, 0}, {4, 4}, {9, 9}}).count(), 3);
    // Asking an unfinished circle for its geometry has to give nothing, as happens while the user
    // is still placing points.
    QVERIFY(!shape(MeasureShapeKind::circle, {{0, 0}, {1, 1}}).circle());
}

void TestMeasureGeometry::numberFormatting_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("four significant") << 12.3456 << "12.35";
    // Four significant digits would be 0.1235, but there are at most three decimals.
    QTest::newRow("small keeps three decimals") << 0.123456 << "0.123";
    QTest::newRow("hundreds") << 123.456 << "123.5";
    QTest::newRow("thousands without decimals") << 1234.56 << "1235";
    // The four-digit rule limits decimals only; digits before the point are kept in full and not
    // rounded to 123500.
    QTest::newRow("large never scientific") << 123456.7 << "123457";
    // The number of decimals must suit the rounded value: 9.99996 with three decimals would read
    // 10.000, five digits in place of four.
    QTest::newRow("carry into a new digit") << 9.99996 << "10.00";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("negative") << -2.5 << "-2.500";
    // NaN shows as a dash, so no "nan" reaches a label.
    QTest::newRow("not a number") << std::nan("") << "—";
}

void TestMeasureGeometry::numberFormatting() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(formatMeasureNumber(value), text);
}

void TestMeasureGeometry::unitsByMagnitude_data() {
    QTest::addColumn<double>("micrometres");
    QTest::addColumn<LengthUnit>("unit");
    QTest::newRow("below a micrometre") << 0.25 << LengthUnit::nanometre;
    // The switch points belong to the larger unit: exactly 1 µm is already µm and exactly 1000 µm
    // is already mm.
    QTest::newRow("one micrometre") << 1.0 << LengthUnit::micrometre;
    QTest::newRow("hundreds of micrometres") << 999.0 << LengthUnit::micrometre;
    QTest::newRow("a millimetre") << 1000.0 << LengthUnit::millimetre;
    QTest::newRow("centimetres stay mm") << 25000.0 << LengthUnit::millimetre;
}

void TestMeasureGeometry::unitsByMagnitude() {
    QFETCH(double, micrometres);
    QFETCH(LengthUnit, unit);
    QCOMPARE(resolvedLengthUnit(LengthUnit::automatic, micrometres), unit);
    // The size matters for the automatic unit alone; a chosen unit comes back as it is.
    QCOMPARE(resolvedLengthUnit(LengthUnit::inch, micrometres), LengthUnit::inch);
    // Every unit listed must survive the way to its key and back, automatic included. A new unit
    // has to be added to this list by hand.
    for (LengthUnit u : {LengthUnit::pixel, LengthUnit::nanometre, LengthUnit::micrometre,
                         LengthUnit::millimetre, LengthUnit::inch, LengthUnit::mil, LengthUnit::automatic})
        QCOMPARE(lengthUnitFromKey(lengthUnitKey(u)), u);
}

void TestMeasureGeometry::scaleBarLengths_data() {
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("length"); // -1: none
    // The length is the largest 1, 2 or 5 times a power of ten that does not exceed the limit: 4.9
    // gives 2, and 730 gives 500.
    QTest::newRow("exactly 1") << 1.0 << 1.0;
    QTest::newRow("just under 2") << 1.99 << 1.0;
    QTest::newRow("exactly 2") << 2.0 << 2.0;
    QTest::newRow("4.9 gives 2") << 4.9 << 2.0;
    // The limit is a computed product, and the bar must still reach 5 and not drop to 2.
    QTest::newRow("exactly 5 despite rounding") << 0.1 * 50 << 5.0;
    QTest::newRow("9.99 gives 5") << 9.99 << 5.0;
    QTest::newRow("hundreds") << 730.0 << 500.0;
    // Powers of ten below one work the same way: 0.02 fits into 0.034, 0.05 does not.
    QTest::newRow("fractions") << 0.034 << 0.02;
    // Zero, negative and infinite limits have no largest round length below them, so no bar is
    // offered.
    QTest::newRow("zero") << 0.0 << -1.0;
    QTest::newRow("negative") << -3.0 << -1.0;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << -1.0;
}

void TestMeasureGeometry::scaleBarLengths() {
    QFETCH(double, limit);
    QFETCH(double, length);
    const auto got = roundScaleBarLength(limit);
    QCOMPARE(got.has_value(), length > 0);
    // The tolerance grows with the length, as the results run from 0.02 to 500.
    if (got)
        QVERIFY2(std::abs(*got - length) < 1e-12 * length, qPrintable(QString::number(*got)));
}

void TestMeasureGeometry::readingsAndLabels_data() {
    QTest::addColumn<MeasureShapeKind>("kind");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("umPerPixel"); // 0: uncalibrated
    QTest::addColumn<LengthUnit>("unit");
    QTest::addColumn<QString>("label");
    const QList<QPointF> line100{{0, 0}, {100, 0}};
    // Without a scale a length in mm cannot be known, so the chosen unit gives way to pixels.
    QTest::newRow("uncalibrated reads pixels whatever the unit")
        << MeasureShapeKind::line << line100 << 0.0 << LengthUnit::millimetre << "100.0 px";
    QTest::newRow("calibrated, automatic µm")
        << MeasureShapeKind::line << line100 << 2.5 << LengthUnit::automatic << "250.0 µm";
    // 100 px * 12.5 = 1250 µm, which passes 1000 and so reads as 1.250 mm.
    QTest::newRow("calibrated, automatic mm")
        << MeasureShapeKind::line << line100 << 12.5 << LengthUnit::automatic << "1.250 mm";
    // 100 px * 0.005 = 0.5 µm, below one micrometre and therefore shown as 500 nm.
    QTest::newRow("calibrated, automatic nm")
        << MeasureShapeKind::line << line100 << 0.005 << LengthUnit::automatic << "500.0 nm";
    // A mil is 25.4 µm, a thousandth of an inch, so 2540 µm make 100 mil.
    QTest::newRow("chosen mil") << MeasureShapeKind::line << line100 << 25.4 << LengthUnit::mil
                                << "100.0 mil";
    QTest::newRow("chosen inch") << MeasureShapeKind::line << line100 << 254.0 << LengthUnit::inch
                                 << "1.000 in";
    QTest::newRow("calibrated but asked for px")
        << MeasureShapeKind::line << line100 << 2.0 << LengthUnit::pixel << "100.0 px";
    // 200 by 100 px at 10 µm each is 2000 by 1000 µm. The area follows in the square of the same
    // unit: 2 * 1 = 2 mm².
    QTest::newRow("rectangle shares one unit")
        << MeasureShapeKind::rectangle << QList<QPointF>{{0, 0}, {200, 100}} << 10.0 << LengthUnit::automatic
        << "W 2.000 mm · H 1.000 mm · A 2.000 mm²";
    // The radius is 10 µm, so the area is pi * 100, or 314.2 with four digits.
    QTest::newRow("circle") << MeasureShapeKind::circle << QList<QPointF>{{0, -10}, {10, 0}, {0, 10}} << 1.0
                            << LengthUnit::micrometre << "D 20.00 µm · A 314.2 µm²";
    QTest::newRow("angle ignores the scale")
        << MeasureShapeKind::angle << QList<QPointF>{{10, 0}, {0, 0}, {0, 5}} << 3.0 << LengthUnit::automatic
        << "90.0°";
    QTest::newRow("count") << MeasureShapeKind::count << QList<QPointF>{{1, 1}, {2, 2}, {3, 3}, {4, 4}} << 0.0
                           << LengthUnit::automatic << "4";
    // No circle passes through these points, so the label is empty, with no zero diameter made up.
    QTest::newRow("circle on a line reads nothing")
        << MeasureShapeKind::circle << QList<QPointF>{{0, 0}, {1, 0}, {2, 0}} << 1.0 << LengthUnit::automatic
        << "";
}

void TestMeasureGeometry::readingsAndLabels() {
    QFETCH(MeasureShapeKind, kind);
    QFETCH(QList<QPointF>, points);
    QFETCH(double, umPerPixel);
    QFETCH(LengthUnit, unit);
    QFETCH(QString, label);
    MeasureScale scale;
    // The scale is left unset for 0, because that is how an uncalibrated picture is expressed.
    if (umPerPixel > 0)
        scale.micrometresPerPixel = umPerPixel;
    scale.unit = unit;
    QCOMPARE(measureLabel(MeasureShape{kind, points}, scale), label);
}

void TestMeasureGeometry::listAsTextAndCsv() {
    const QList<MeasureShape> shapes{
        {MeasureShapeKind::line, {{0, 0}, {30, 40}}},
        {MeasureShapeKind::rectangle, {{0, 0}, {10, 20}}},
        {MeasureShapeKind::angle, {{10, 0}, {0, 0}, {0, 5}}},
    };
    MeasureScale scale{2.0, LengthUnit::micrometre};
    // Each reading has its own row, and the rows of one shape repeat its number. Lengths scale by
    // 2 (50 px give 100 µm) but areas by 4: 10 * 20 px² give 800 µm². The angle has two decimals
    // here, against one in the label.
    QCOMPARE(measurementsAsTabText(shapes, scale), QStringLiteral("Shape\tKind\tQuantity\tValue\tUnit\n"
                                                                  "1\tLine\tLength\t100.0\tµm\n"
                                                                  "2\tRectangle\tWidth\t20.00\tµm\n"
                                                                  "2\tRectangle\tHeight\t40.00\tµm\n"
                                                                  "2\tRectangle\tArea\t800.0\tµm²\n"
                                                                  "3\tAngle\tAngle\t90.00\t°\n"));
    const QString csv = measurementsAsCsv(shapes, scale);
    // CSV rows end in CR LF, unlike the tab text above, which uses a bare LF.
    QVERIFY(csv.startsWith(QStringLiteral("Shape,Kind,Quantity,Value,Unit\r\n1,Line,Length,100.0,µm\r\n")));
    // One header and five readings: one for the line, three for the rectangle and one for the
    // angle.
    QCOMPARE(csv.count(QStringLiteral("\r\n")), 6);
    // Without shapes there is still the header, so an empty export opens cleanly.
    QCOMPARE(measurementsAsCsv({}, scale), QStringLiteral("Shape,Kind,Quantity,Value,Unit\r\n"));
}

QTEST_GUILESS_MAIN(TestMeasureGeometry)
#include "tst_measure_geometry.moc"
