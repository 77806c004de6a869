SELECT Properties.*,
  Markets.Market, Locations.Location, PropertyTypes.PropertyType,
  PropertyStatuses.PropertyStatus, Ages.Age, PriceTypes.PriceType,
  FloorUnit.UnitName AS FloorAreaUnit, PlotUnit.UnitName AS PlotAreaUnit,
  Images.ImageFileName AS DefaultImageFileName, Images.ImageCaption AS DefaultImageCaption
FROM Properties
LEFT JOIN Markets ON Markets.MarketID = Properties.MarketID
LEFT JOIN Locations ON Locations.LocationID = Properties.LocationID
LEFT JOIN PropertyTypes ON PropertyTypes.PropertyTypeID = Properties.PropertyTypeID
LEFT JOIN PropertyStatuses ON PropertyStatuses.PropertyStatusID = Properties.PropertyStatusID
LEFT JOIN Ages ON Ages.AgeID = Properties.AgeID
LEFT JOIN PriceTypes ON PriceTypes.PriceTypeID = Properties.PriceTypeID
LEFT JOIN UnitArea FloorUnit ON FloorUnit.UnitAreaID = Properties.FloorAreaUnitID
LEFT JOIN UnitArea PlotUnit ON PlotUnit.UnitAreaID = Properties.PlotAreaUnitID
LEFT JOIN Images ON Images.ImageID = Properties.DefaultImageID
WHERE Properties.PropertyID = :PropertyID
