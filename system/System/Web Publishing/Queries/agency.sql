SELECT AgencyName, Slogan, LogoFileName, Disclaimer
FROM Agency
