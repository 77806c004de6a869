SELECT Inclusions.Inclusion
FROM PropertyInclusions
INNER JOIN Inclusions ON Inclusions.InclusionID = PropertyInclusions.InclusionID
WHERE PropertyInclusions.PropertyID = :PropertyID
ORDER BY Inclusions.Inclusion
