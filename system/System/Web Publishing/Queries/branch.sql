SELECT Branches.*
FROM Branches
INNER JOIN Properties ON Properties.BranchID = Branches.BranchID
WHERE Properties.PropertyID = :PropertyID
