// A table of every column type the server offers, with rows at the edges of each type (extremes,
// zero dates, NULLs, every byte value, 4-byte UTF-8, generated and invisible columns). Shared by
// the tests that must prove a value survives the way out and back.
#pragma once

namespace dumptest {

inline const char* const kAllTypesCreate =
    "CREATE TABLE alltypes ("
    " id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
    " ti TINYINT, tiu TINYINT UNSIGNED, si SMALLINT, mi MEDIUMINT, i INT, bi BIGINT, biu BIGINT UNSIGNED,"
    " d65 DECIMAL(65,30), dn DECIMAL(10,2), f FLOAT, fd FLOAT(7,3), dbl DOUBLE,"
    " bt1 BIT(1), bt64 BIT(64), yr YEAR,"
    " dt DATE, dtm DATETIME, dtm6 DATETIME(6), ts TIMESTAMP(3) NULL DEFAULT NULL, tm TIME, tm6 TIME(6),"
    " ch CHAR(10), vc VARCHAR(50), vc300 VARCHAR(300), tx TEXT, mtx MEDIUMTEXT, ltx LONGTEXT,"
    " bn BINARY(4), vb VARBINARY(300), bl BLOB, lbl LONGBLOB,"
    " en ENUM('a','b','it''s'), st SET('x','y','z'), js JSON,"
    " geo GEOMETRY, pt POINT, poly POLYGON, uu UUID, ip INET6,"
    " gen_v BIGINT AS (i * 2) VIRTUAL, gen_s VARCHAR(60) AS (CONCAT(vc, '!')) PERSISTENT,"
    " hidden INT INVISIBLE"
    ") DEFAULT CHARSET=utf8mb4";

inline const char* const kAllTypesRows[] = {
    // Upper extremes, quotes, backslashes, CR/LF, Ctrl-Z, zero bytes, 4-byte UTF-8, all 256 bytes.
    "INSERT INTO alltypes (ti,tiu,si,mi,i,bi,biu,d65,dn,f,fd,dbl,bt1,bt64,yr,dt,dtm,dtm6,ts,tm,tm6,"
    "ch,vc,vc300,tx,mtx,ltx,bn,vb,bl,lbl,en,st,js,geo,pt,poly,uu,ip,hidden) VALUES ("
    "127,255,32767,8388607,2147483647,9223372036854775807,18446744073709551615,"
    "99999999999999999999999999999999999.999999999999999999999999999999,99999999.99,"
    "3.4028234e38,9999.999,1.7976931348623157e308,b'1',b'"
    "1111111111111111111111111111111111111111111111111111111111111111',"
    "2155,'9999-12-31','9999-12-31 23:59:59','9999-12-31 23:59:59.999999','2038-01-19 03:14:07.999',"
    "'838:59:59','838:59:59.999999',"
    "'a''b\\\\c','O''Hara \"q\" \\\\ \\r\\n \\Z \\0 end',CONCAT('line1', CHAR(13,10), 'line2', CHAR(26)),"
    "'tab\\tback\\\\slash','\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xA6\xC3\xB8\xC3\xA5',REPEAT('long text \\' ', 5000),"
    "0x61000062,(SELECT GROUP_CONCAT(CHAR(seq) ORDER BY seq SEPARATOR '') FROM seq_0_to_255),"
    "(SELECT GROUP_CONCAT(CHAR(255 - seq) ORDER BY seq SEPARATOR '') FROM seq_0_to_255),"
    "REPEAT(UNHEX('00FF275C0D0A1A22C3'), 100000),"
    "'it''s','x,z','{\"a\": [1, 2.5, \"x\\\\\"y\"], \"b\": null, \"c\": \"\xC3\xA6\"}',"
    "ST_GeomFromText('LINESTRING(0 0, 1.5 2.25, -3 1e300)'),POINT(-1.5, 1e-300),"
    "ST_GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 0))'),'123e4567-e89b-12d3-a456-426614174000','2001:db8::1',42)",
    // Lower extremes and negative times.
    "INSERT INTO alltypes (ti,tiu,si,mi,i,bi,biu,d65,dn,f,fd,dbl,bt1,bt64,yr,dt,dtm,dtm6,ts,tm,tm6,"
    "ch,vc,vc300,tx,mtx,ltx,bn,vb,bl,lbl,en,st,js,geo,pt,poly,uu,ip,hidden) VALUES ("
    "-128,0,-32768,-8388608,-2147483648,-9223372036854775808,0,"
    "-99999999999999999999999999999999999.999999999999999999999999999999,-0.01,"
    "-1.17549435e-38,-9999.999,-2.2250738585072014e-308,b'0',b'0',1901,'1000-01-01',"
    "'1000-01-01 00:00:00','1000-01-01 00:00:00.000001','1970-01-01 00:00:01.001','-838:59:59',"
    "'-00:00:00.000001','','','','','','',0x00000000,'','','','a','','[]',"
    "POINT(0, 0),POINT(1, 2),ST_GeomFromText('POLYGON((0 0, 1 0, 1 1, 0 0))'),"
    "'00000000-0000-0000-0000-000000000000','::',0)",
    // Zero dates and times, float oddities (denormals, values with no short decimal form).
    "INSERT INTO alltypes (f,fd,dbl,yr,dt,dtm,dtm6,ts,tm,tm6,vc) VALUES "
    "(0.1,0.001,0.1,0,'0000-00-00','0000-00-00 00:00:00','0000-00-00 00:00:00.000000',"
    "'0000-00-00 00:00:00.000','00:00:00','00:00:00.000000','zero dates'),"
    "(1.4e-45,-0.5,4.9e-324,2000,'2024-02-29','2024-02-29 12:00:00','2024-02-29 12:00:00.500000',"
    "'2024-02-29 12:00:00.5','-12:30:00.25','100:00:00.000100','fractions'),"
    "(123456.789,1.234,0.30000000000000004,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL)",
    // Nothing but NULLs.
    "INSERT INTO alltypes (id) VALUES (NULL)",
};

}  // namespace dumptest
