-- The users database of a data location: one row per user, names in lower case.
-- PasswordHash is empty (no password) or a salted hash "pbkdf2-sha256$...".
CREATE TABLE Users (
  UserName VARCHAR(50) NOT NULL PRIMARY KEY,
  PasswordHash VARCHAR(200) NOT NULL DEFAULT ''
);
INSERT INTO Users (UserName, PasswordHash) VALUES ('administrator', '');
