-- Rows of a new property database. The tables themselves are made by the
-- program from its schema description before this script runs.

INSERT INTO Agency (AgencyName, Slogan, EmailEnquirySubject, EmailEnquiryMessage, EmailEnquiryAttachmentMessage)
VALUES ('Your Agency Name', '', 'Properties matching your enquiry',
  'Dear $VornCustomerDearName$,' || char(13, 10) || char(13, 10) ||
  'In response to your enquiry, I believe the following properties might interest you. If you would like to arrange an appointment to view or to receive further information, do not hesitate to get in touch.' || char(13, 10) || char(13, 10) ||
  '$VornPropertyList$' || char(13, 10) || char(13, 10) ||
  'Best Regards,' || char(13, 10) || char(13, 10) || '$VornAgentFirstName$ $VornAgentLastName$' || char(13, 10),
  'Dear $VornCustomerDearName$,' || char(13, 10) || char(13, 10) ||
  'In response to your enquiry, I believe the properties in the attachment might interest you. If you would like to arrange an appointment to view or to receive further information, do not hesitate to get in touch.' || char(13, 10) || char(13, 10) ||
  'Best Regards,' || char(13, 10) || char(13, 10) || '$VornAgentFirstName$ $VornAgentLastName$' || char(13, 10) ||
  'Website: http://www.' || char(13, 10) || 'Phone:' || char(13, 10) || 'Fax:' || char(13, 10) || 'Email:');

INSERT INTO Branches (BranchID, AgencyID, BranchName) VALUES (1, 1, 'Main Office');
UPDATE Agency SET MainBranchID = 1;

INSERT INTO PropertyDefaults (DefaultCity, DefaultCounty, DefaultCountry, DefaultPostcode, DefaultVAT, BranchID)
VALUES ('', '', '', '', 20, 1);

INSERT INTO PropertyKey (LastKey) VALUES (0);
INSERT INTO PropertyEventKey (LastKey) VALUES (0);
INSERT INTO ContactKey (LastKey) VALUES (0);
INSERT INTO CompanyKey (LastKey) VALUES (0);
INSERT INTO EnquiryKey (LastKey) VALUES (0);

INSERT INTO DefaultTemplates (TypeID, Name) VALUES (1, '');
INSERT INTO DefaultTemplates (TypeID, Name) VALUES (2, 'Letters\Response Letter (A4 Paper).rtm');

INSERT INTO Ages (Age) VALUES ('New'), ('Modern'), ('1960s-1980s'), ('Post-war'), ('Pre-war'), ('Period');
INSERT INTO Markets (Market) VALUES ('For Sale'), ('To Let'), ('Commercial'), ('Land');
INSERT INTO Locations (Location) VALUES ('Town Centre'), ('Suburbs'), ('Village'), ('Countryside'), ('Coastal');
INSERT INTO PropertyTypes (PropertyType) VALUES ('House'), ('Detached House'), ('Semi-detached House'), ('Terraced House'),
  ('Bungalow'), ('Flat'), ('Apartment'), ('Studio'), ('Cottage'), ('Land'), ('Commercial');
INSERT INTO PropertyStatuses (PropertyStatus) VALUES ('Available'), ('Under Offer'), ('Sold'), ('Let'), ('Withdrawn');
INSERT INTO PriceTypes (PriceType) VALUES (''), ('Offers Above'), ('Offers At'), ('Price Region'), ('Price On Application'),
  ('Price Negotiable'), ('Price'), ('Rent'), ('Rent (Monthly)'), ('Rent (Quarterly)'), ('Rent (Yearly)');
INSERT INTO SaleMethods (SaleMethod) VALUES ('Private Treaty'), ('Auction'), ('Tender');
INSERT INTO Tenures (Tenure) VALUES ('Freehold'), ('Leasehold'), ('Share of Freehold');
INSERT INTO RoomTypes (RoomType) VALUES ('Hall'), ('Living Room'), ('Dining Room'), ('Kitchen'), ('Bedroom'),
  ('Bathroom'), ('Study'), ('Utility Room'), ('Conservatory'), ('Garage');
INSERT INTO Floors (Floor, Level) VALUES ('Basement', 0), ('Ground Floor', 1), ('First Floor', 2), ('Second Floor', 3),
  ('Third Floor', 4), ('Attic', 5);
INSERT INTO ImageSubjects (Subject) VALUES ('Front'), ('Rear'), ('Garden'), ('Interior'), ('View'), ('Floor Plan');
INSERT INTO Features (Feature) VALUES ('Central Heating'), ('Double Glazing'), ('Garden'), ('Garage'), ('Parking'),
  ('Swimming Pool'), ('Sea View'), ('Fireplace');
INSERT INTO Services (Service) VALUES ('Mains Water'), ('Mains Gas'), ('Mains Electricity'), ('Mains Drainage'),
  ('Telephone'), ('Broadband');
INSERT INTO Inclusions (Inclusion) VALUES ('Carpets'), ('Curtains'), ('Light Fittings'), ('Kitchen Appliances'),
  ('Furniture');
INSERT INTO PropertyEventTypes (PropertyEventType) VALUES ('Showing'), ('Offer'), ('Valuation'), ('Appointment'),
  ('Open house'), ('Closing');
INSERT INTO PropertyClosingEventTypes (PropertyClosingEventType) VALUES ('Sold'), ('Let'), ('Withdrawn');
INSERT INTO UnitArea (UnitName, UnitToSI, SmallUnit) VALUES ('m2', 1, 1), ('sq ft', 0.09290304, 1), ('ha', 10000, 0),
  ('acres', 4046.8564224, 0);
INSERT INTO EnquiryTypes (EnquiryType) VALUES ('Buy'), ('Rent'), ('Invest');
INSERT INTO EnquirySources (EnquirySource) VALUES ('Telephone'), ('E-mail'), ('Web Site'), ('Walk-in'), ('Advertisement');

INSERT INTO CustomFields (ID, Label) VALUES
  ('customstring1', 'Custom 1'), ('customstring2', 'Custom 2'), ('customstring3', 'Custom 3'),
  ('customstring4', 'Custom 4'), ('customstring5', 'Custom 5'), ('customstring6', 'Custom 6'),
  ('customstring7', 'Custom 7'), ('customstring8', 'Custom 8'), ('customstring9', 'Custom 9'),
  ('customstring10', 'Custom 10'), ('custommemo1', 'Custom memo 1'), ('custommemo2', 'Custom memo 2'),
  ('customdate1', 'Custom date 1'), ('customdate2', 'Custom date 2'), ('customnumber1', 'Custom number 1'),
  ('customnumber2', 'Custom number 2');
