SELECT ImageID, ImageFileName, ImageCaption, SortID
FROM Images
WHERE PropertyID = :PropertyID
ORDER BY SortID, ImageID
